#pragma once

#include "app/platform/CorvaneDestinationSelection.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// Where a film goes, as the creator chose it: a new draft lesson with its title, the video of an
// existing lesson, or an attachment of a draft lesson under an optional label.
class CorvanePublishDestination {
public:
    enum class Kind { NewDraftLesson, ReplaceLessonVideo, DraftLessonAttachment };

    static CorvanePublishDestination newDraftLesson(
        const QUuid& productID, const QUuid& moduleID, const QString& title);
    static CorvanePublishDestination replaceLessonVideo(
        const QUuid& productID, const QUuid& moduleID, const QUuid& lessonID);
    static CorvanePublishDestination draftLessonAttachment(
        const QUuid& productID, const QUuid& moduleID, const QUuid& lessonID, const std::optional<QString>& label);

    Kind kind() const { return m_kind; }
    const QUuid& productID() const { return m_productID; }
    const QUuid& moduleID() const { return m_moduleID; }
    // The lesson of a replaced video or an attachment; null for a new draft lesson.
    const QUuid& lessonID() const { return m_lessonID; }
    const QString& title() const { return m_title; }
    const std::optional<QString>& label() const { return m_label; }

    // What the upload sends: the platform's own transcription is asked for (or declined) only
    // without subtitles, and never for an attachment.
    CorvaneDestinationSelection selection(bool autoTranscribe, bool hasSubtitles) const;

    friend bool operator==(const CorvanePublishDestination&, const CorvanePublishDestination&) = default;

private:
    CorvanePublishDestination(Kind kind, const QUuid& productID, const QUuid& moduleID);

    Kind m_kind;
    QUuid m_productID;
    QUuid m_moduleID;
    QUuid m_lessonID;
    QString m_title;
    std::optional<QString> m_label;
};

} // namespace velmora
