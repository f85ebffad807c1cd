#pragma once

#include <QCoro/QCoroTask>

namespace velmora {

// What the application's start uses of the talk library: loading it once.
class TalkCatalog {
public:
    virtual ~TalkCatalog() = default;

    // Loads the talks from their store once; a later call completes at once. Never fails: the
    // library reports its own problems.
    virtual QCoro::Task<> load() = 0;
};

} // namespace velmora
