/*
 * Hands the start's load and the quit's check and flush straight to the talk library, which is
 * held by reference and must outlive this object.
 */
#include "app/launch/TalkLibraryCatalog.h"

#include "app/talks/TalkLibrary.h"

namespace velmora {

TalkLibraryCatalog::TalkLibraryCatalog(TalkLibrary& library)
    : m_library(library)
{
}

QCoro::Task<> TalkLibraryCatalog::load()
{
    return m_library.load();
}

bool TalkLibraryCatalog::hasPendingSaves() const
{
    return m_library.hasPendingSaves();
}

QCoro::Task<> TalkLibraryCatalog::flush()
{
    return m_library.flush();
}

} // namespace velmora
