/*
 * Tells a publication still running for another talk from a finished or absent one.
 */
#include "app/talks/TalkPublishing.h"

namespace velmora {

bool TalkPublishing::busyWithOther(const QUuid& talkID) const
{
    const std::optional<Job> running = job();
    return running && !running->finished && running->talkID != talkID;
}

} // namespace velmora
