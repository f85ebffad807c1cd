#include "platform/dnssd/AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/time.h>

#include <chrono>

// Avahi declares these two types opaque; each poll implementation defines them.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer* timer = nullptr;
};

namespace velmora {

namespace {

QObject* ownerOf(const AvahiPoll* api)
{
    return static_cast<QObject*>(api->userdata);
}

// Avahi may free a watch or a timeout from inside its own callback, so the Qt objects behind
// it are only disconnected here and deleted once control is back in the event loop.
void retire(QObject* object)
{
    if (!object)
        return;
    QObject::disconnect(object, nullptr, nullptr, nullptr);
    object->deleteLater();
}

QSocketNotifier* makeNotifier(AvahiWatch* watch, QSocketNotifier::Type type, AvahiWatchEvent event, QObject* owner)
{
    auto* notifier = new QSocketNotifier(watch->fd, type, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [watch, event] {
        watch->happened = event;
        // The callback may free the watch: nothing touches it afterwards.
        watch->callback(watch, watch->fd, event, watch->userdata);
    });
    return notifier;
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events)
{
    watch->reader->setEnabled(events & AVAHI_WATCH_IN);
    watch->writer->setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata)
{
    auto* watch = new AvahiWatch;
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    // Errors and hang-ups show as readability, which is how Qt reports them too.
    watch->reader = makeNotifier(watch, QSocketNotifier::Read, AVAHI_WATCH_IN, ownerOf(api));
    watch->writer = makeNotifier(watch, QSocketNotifier::Write, AVAHI_WATCH_OUT, ownerOf(api));
    watchUpdate(watch, events);
    return watch;
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch)
{
    return watch->happened;
}

void watchFree(AvahiWatch* watch)
{
    watch->reader->setEnabled(false);
    watch->writer->setEnabled(false);
    retire(watch->reader);
    retire(watch->writer);
    delete watch;
}

// Milliseconds from now until the absolute time `tv` of gettimeofday(), at least zero.
std::chrono::milliseconds untilTime(const struct timeval* tv)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    const auto due = std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec);
    const auto current = std::chrono::seconds(now.tv_sec) + std::chrono::microseconds(now.tv_usec);
    if (due <= current)
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(due - current);
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv)
{
    if (!tv) {
        timeout->timer->stop();
        return;
    }
    timeout->timer->start(untilTime(tv));
}

AvahiTimeout* timeoutNew(const AvahiPoll* api, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata)
{
    auto* timeout = new AvahiTimeout;
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer = new QTimer(ownerOf(api));
    timeout->timer->setSingleShot(true);
    QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer, [timeout] {
        // The callback may free the timeout: nothing touches it afterwards.
        timeout->callback(timeout, timeout->userdata);
    });
    timeoutUpdate(timeout, tv);
    return timeout;
}

void timeoutFree(AvahiTimeout* timeout)
{
    timeout->timer->stop();
    retire(timeout->timer);
    delete timeout;
}

} // namespace

AvahiQtPoll::AvahiQtPoll()
{
    m_api.userdata = &m_owner;
    m_api.watch_new = watchNew;
    m_api.watch_update = watchUpdate;
    m_api.watch_get_events = watchGetEvents;
    m_api.watch_free = watchFree;
    m_api.timeout_new = timeoutNew;
    m_api.timeout_update = timeoutUpdate;
    m_api.timeout_free = timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll() = default;

} // namespace velmora
