#pragma once

#include "app/shell/TalkCatalog.h"

namespace velmora {

class TalkLibrary;

// The talk library as the application's start and quit use it.
class TalkLibraryCatalog final : public TalkCatalog {
public:
    explicit TalkLibraryCatalog(TalkLibrary& library);

    QCoro::Task<> load() override;
    bool hasPendingSaves() const override;
    QCoro::Task<> flush() override;

private:
    TalkLibrary& m_library;
};

} // namespace velmora
