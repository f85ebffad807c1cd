#pragma once

#include "platform/foundation/NamedCases.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// Where an export goes: a new draft lesson in a course module, an attachment of an existing draft
// lesson, or the replaced video of an existing lesson. In JSON one object: "kind" names the case
// and the case's fields stand beside it. The server's export record repeats it.
class CorvaneDestinationSelection {
public:
    enum class Kind { CourseDraftLesson, CourseDraftAttachment, CourseLessonVideo };

    static CorvaneDestinationSelection courseDraftLesson(
        const QUuid& productID, const QUuid& moduleID, const QString& title, std::optional<bool> autoTranscribe);
    static CorvaneDestinationSelection courseDraftAttachment(
        const QUuid& productID, const QUuid& moduleID, const QUuid& lessonID, std::optional<QString> label);
    static CorvaneDestinationSelection courseLessonVideo(
        const QUuid& productID, const QUuid& moduleID, const QUuid& lessonID, std::optional<bool> autoTranscribe);

    Kind kind() const { return m_kind; }
    const QUuid& productID() const { return m_productID; }
    const QUuid& moduleID() const { return m_moduleID; }
    // The lesson of an attachment or a lesson video; the null UUID for a new draft lesson.
    const QUuid& lessonID() const { return m_lessonID; }
    // The new draft lesson's title; empty for the other kinds.
    const QString& title() const { return m_title; }
    // The attachment's label, when it has one.
    const std::optional<QString>& label() const { return m_label; }
    // Whether the platform transcribes the film itself, when asked at all (draft lesson and
    // lesson video).
    std::optional<bool> autoTranscribe() const { return m_autoTranscribe; }

    // {"kind", "product_id", "module_id", and "title", "lesson_id", "label" or "auto_transcribe"
    // as the case has them}; absent optionals are left out, identifiers upper-case.
    QJsonObject toJson() const;
    // "kind" must be one of the three tags exactly ("Unsupported Velmora destination" else);
    // the case's keys are required as their types, its optional keys may be missing or null, and
    // keys of the other kinds are ignored.
    static Result<CorvaneDestinationSelection> fromJson(const QJsonValue& value);

    // Same kind and equal fields; an absent optional equals only an absent one.
    friend bool operator==(const CorvaneDestinationSelection&, const CorvaneDestinationSelection&) = default;

private:
    explicit CorvaneDestinationSelection(Kind kind);

    Kind m_kind;
    QUuid m_productID;
    QUuid m_moduleID;
    QUuid m_lessonID;
    QString m_title;
    std::optional<QString> m_label;
    std::optional<bool> m_autoTranscribe;
};

// The wire names of the kinds: "course_draft_lesson", "course_draft_attachment",
// "course_lesson_video" (also the keys of a workspace's capabilities).
template<> struct CaseNames<CorvaneDestinationSelection::Kind> {
    static const NamedCases<CorvaneDestinationSelection::Kind, 3>& cases();
};

} // namespace velmora
