#pragma once

#include "platform/foundation/Result.h"

#include <QString>

#include <functional>
#include <memory>

struct AvahiClient;

namespace velmora {

class AvahiQtPoll;

// One client connection to the Avahi daemon over the system D-Bus (the bus named by
// DBUS_SYSTEM_BUS_ADDRESS, or the system's default), driven by the Qt event loop of the thread
// that opens it. The DNS-SD advertiser, browser and resolver each own one.
class AvahiConnection {
public:
    // Called with the client and its new AvahiClientState, also from inside open(): use the
    // client passed here, not client(), in that first call.
    using StateHandler = std::function<void(AvahiClient* client, int state)>;

    AvahiConnection();
    ~AvahiConnection();

    AvahiConnection(const AvahiConnection&) = delete;
    AvahiConnection& operator=(const AvahiConnection&) = delete;

    // Connects; fails (Io, with Avahi's description) when no daemon answers. Every browser,
    // resolver and entry group made on the client is freed with it by close().
    Result<void> open(StateHandler onState);
    void close();

    AvahiClient* client() const { return m_client; }
    // Avahi's description of the client's last error.
    QString lastError() const;

    static QString describe(int avahiError);

private:
    static void stateChanged(AvahiClient* client, int state, void* self);

    std::unique_ptr<AvahiQtPoll> m_poll;
    AvahiClient* m_client = nullptr;
    StateHandler m_onState;
};

} // namespace velmora
