/*
 * Holds a chosen destination as one value whose kind tells which of the other fields count. The
 * named factories pass the kind and the two shared ids to the private constructor, then fill in
 * the fields of that kind and leave the rest null or empty. selection() turns the value into what
 * the upload sends.
 */
#include "app/publishing/CorvanePublishDestination.h"

namespace velmora {

CorvanePublishDestination::CorvanePublishDestination(Kind kind, const QUuid& productID, const QUuid& moduleID)
    : m_kind(kind)
    , m_productID(productID)
    , m_moduleID(moduleID)
{
}

CorvanePublishDestination CorvanePublishDestination::newDraftLesson(
    const QUuid& productID, const QUuid& moduleID, const QString& title)
{
    CorvanePublishDestination destination(Kind::NewDraftLesson, productID, moduleID);
    destination.m_title = title;
    return destination;
}

CorvanePublishDestination CorvanePublishDestination::replaceLessonVideo(
    const QUuid& productID, const QUuid& moduleID, const QUuid& lessonID)
{
    CorvanePublishDestination destination(Kind::ReplaceLessonVideo, productID, moduleID);
    destination.m_lessonID = lessonID;
    return destination;
}

CorvanePublishDestination CorvanePublishDestination::draftLessonAttachment(
    const QUuid& productID, const QUuid& moduleID, const QUuid& lessonID, const std::optional<QString>& label)
{
    CorvanePublishDestination destination(Kind::DraftLessonAttachment, productID, moduleID);
    destination.m_lessonID = lessonID;
    destination.m_label = label;
    return destination;
}

CorvaneDestinationSelection CorvanePublishDestination::selection(bool autoTranscribe, bool hasSubtitles) const
{
    // With subtitles the choice is left out altogether; without them a false is still passed on as
    // an explicit false, which is not the same as nullopt.
    const std::optional<bool> transcribe = hasSubtitles ? std::nullopt : std::optional(autoTranscribe);
    switch (m_kind) {
    case Kind::NewDraftLesson:
        return CorvaneDestinationSelection::courseDraftLesson(m_productID, m_moduleID, m_title, transcribe);
    case Kind::ReplaceLessonVideo:
        return CorvaneDestinationSelection::courseLessonVideo(m_productID, m_moduleID, m_lessonID, transcribe);
    case Kind::DraftLessonAttachment:
        // The attachment is built after the switch, which gives the function a return on every
        // path.
        break;
    }
    return CorvaneDestinationSelection::courseDraftAttachment(m_productID, m_moduleID, m_lessonID, m_label);
}

} // namespace velmora
