/*
 * Translates the shared publishing object into the narrower types the talk stages use, reading it
 * afresh on each call and passing its change signal on. It holds only a reference, so the
 * publishing object must outlive it.
 */
#include "app/publishing/StagePublishing.h"

#include "app/publishing/PublishSheet.h"
#include "app/publishing/VelmoraPublishing.h"

namespace velmora {

StagePublishing::StagePublishing(VelmoraPublishing& publishing, QObject* parent)
    : TalkPublishing(parent)
    , m_publishing(publishing)
{
    connect(&m_publishing, &VelmoraPublishing::jobChanged, this, &TalkPublishing::jobChanged);
}

std::optional<TalkPublishing::Job> StagePublishing::job() const
{
    const std::optional<VelmoraPublishing::Job>& running = m_publishing.job();
    if (!running)
        return std::nullopt;
    return Job { running->talkID, running->status, running->finished, running->failed };
}

std::optional<TalkPublishing::Target> StagePublishing::target(const QUuid& talkID) const
{
    const std::optional<VelmoraPublishing::Target> remembered = m_publishing.target(talkID);
    if (!remembered)
        return std::nullopt;
    // A target remembered without a lesson still yields a Target here; only a talk with nothing
    // remembered, or an unreadable record, yields none.
    return Target { remembered->lessonID };
}

QWidget* StagePublishing::makeSheet(const Talk& talk, const QString& take, const QString&, QWidget* parent)
{
    // The film maker finds the talk's pictures through the talk store itself.
    return new PublishSheet(m_publishing, talk, take, parent);
}

} // namespace velmora
