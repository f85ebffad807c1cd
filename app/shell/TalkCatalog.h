#pragma once

#include <QCoro/QCoroTask>

namespace velmora {

// What the application's start and its orderly quit use of the talk library.
class TalkCatalog {
public:
    virtual ~TalkCatalog() = default;

    // Loads the talks from their store once; a later call completes at once. Never fails: the
    // library reports its own problems.
    virtual QCoro::Task<> load() = 0;
    // A change waits for its delayed save.
    virtual bool hasPendingSaves() const = 0;
    // Writes every waiting save now.
    virtual QCoro::Task<> flush() = 0;
};

} // namespace velmora
