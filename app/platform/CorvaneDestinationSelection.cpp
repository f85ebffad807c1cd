/*
 * Describes where in a course an export goes, as one of three kinds with the fields that belong to
 * it. The constructor sets the kind alone, and the factory functions fill in the rest, so a
 * selection is made through one of them. toJson writes the fields by kind, and fromJson reads the
 * kind first, then the fields it calls for, and ends in the same factories.
 */
#include "app/platform/CorvaneDestinationSelection.h"

#include "app/platform/CorvaneUuid.h"
#include "platform/json/JsonObjectReader.h"

namespace velmora {

// Ties each kind to its text in JSON. rawValue and fromRawValue go by these names when a selection
// is written or read, so changing a text changes the request format.
const NamedCases<CorvaneDestinationSelection::Kind, 3>& CaseNames<CorvaneDestinationSelection::Kind>::cases()
{
    using K = CorvaneDestinationSelection::Kind;
    static const NamedCases<K, 3> table("CorvaneDestinationSelection",
        { {
            { K::CourseDraftLesson, "course_draft_lesson", nullptr },
            { K::CourseDraftAttachment, "course_draft_attachment", nullptr },
            { K::CourseLessonVideo, "course_lesson_video", nullptr },
        } });
    return table;
}

// Leaves the fields other than the kind for the factory to set.
CorvaneDestinationSelection::CorvaneDestinationSelection(Kind kind)
    : m_kind(kind)
{
}

// Takes a title and no lesson, since the lesson does not exist yet; toJson leaves out "lesson_id"
// for this kind.
CorvaneDestinationSelection CorvaneDestinationSelection::courseDraftLesson(
    const QUuid& productID, const QUuid& moduleID, const QString& title, std::optional<bool> autoTranscribe)
{
    CorvaneDestinationSelection selection(Kind::CourseDraftLesson);
    selection.m_productID = productID;
    selection.m_moduleID = moduleID;
    selection.m_title = title;
    selection.m_autoTranscribe = autoTranscribe;
    return selection;
}

// Points at an existing lesson. The label is optional, and auto-transcription stays unset, so it
// is not written.
CorvaneDestinationSelection CorvaneDestinationSelection::courseDraftAttachment(
    const QUuid& productID, const QUuid& moduleID, const QUuid& lessonID, std::optional<QString> label)
{
    CorvaneDestinationSelection selection(Kind::CourseDraftAttachment);
    selection.m_productID = productID;
    selection.m_moduleID = moduleID;
    selection.m_lessonID = lessonID;
    selection.m_label = std::move(label);
    return selection;
}

// Points at an existing lesson like an attachment does, but carries the transcription choice in
// place of a label.
CorvaneDestinationSelection CorvaneDestinationSelection::courseLessonVideo(
    const QUuid& productID, const QUuid& moduleID, const QUuid& lessonID, std::optional<bool> autoTranscribe)
{
    CorvaneDestinationSelection selection(Kind::CourseLessonVideo);
    selection.m_productID = productID;
    selection.m_moduleID = moduleID;
    selection.m_lessonID = lessonID;
    selection.m_autoTranscribe = autoTranscribe;
    return selection;
}

QJsonObject CorvaneDestinationSelection::toJson() const
{
    QJsonObject object {
        { QStringLiteral("kind"), rawValue(m_kind) },
        { QStringLiteral("product_id"), CorvaneUuid::body(m_productID) },
        { QStringLiteral("module_id"), CorvaneUuid::body(m_moduleID) },
    };
    // A draft lesson is named by its title, even an empty one, while both other kinds name a
    // lesson by its identifier. Exactly one of "title" and "lesson_id" is written.
    if (m_kind == Kind::CourseDraftLesson)
        object.insert(QStringLiteral("title"), m_title);
    else
        object.insert(QStringLiteral("lesson_id"), CorvaneUuid::body(m_lessonID));
    if (m_label)
        object.insert(QStringLiteral("label"), *m_label);
    // Three states are kept apart: true and false are both sent, and an unset choice leaves the
    // key out.
    if (m_autoTranscribe)
        object.insert(QStringLiteral("auto_transcribe"), *m_autoTranscribe);
    return object;
}

Result<CorvaneDestinationSelection> CorvaneDestinationSelection::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(
        value, [](JsonObjectReader& fields) -> std::optional<CorvaneDestinationSelection> {
            const auto kindText = fields.string(QStringLiteral("kind"));
            // Without a kind it is not known which other fields to expect, so reading stops here.
            if (!kindText)
                return std::nullopt;
            const auto kind = fromRawValue<Kind>(*kindText);
            if (!kind) {
                // The message has to be recorded by hand, because the string itself was read
                // without error and only its content is unknown.
                fields.fail(QStringLiteral("Unsupported Velmora destination"));
                return std::nullopt;
            }
            const auto productID = fields.uuid(QStringLiteral("product_id"));
            const auto moduleID = fields.uuid(QStringLiteral("module_id"));
            // Only the fields of the chosen kind are read. A "label" beside "course_draft_lesson",
            // for example, does not reach the selection and would not be written again.
            switch (*kind) {
            case Kind::CourseDraftLesson: {
                const auto title = fields.string(QStringLiteral("title"));
                const auto autoTranscribe = fields.optionalBoolean(QStringLiteral("auto_transcribe"));
                // Also covers the product and module identifiers read before the switch, so each
                // case needs only one check before it dereferences.
                if (!fields.ok())
                    return std::nullopt;
                // The star on autoTranscribe removes the layer for the read's success; an absent
                // key is passed on as an unset choice and does not become false.
                return courseDraftLesson(*productID, *moduleID, *title, *autoTranscribe);
            }
            case Kind::CourseDraftAttachment: {
                const auto lessonID = fields.uuid(QStringLiteral("lesson_id"));
                const auto label = fields.optionalString(QStringLiteral("label"));
                if (!fields.ok())
                    return std::nullopt;
                return courseDraftAttachment(*productID, *moduleID, *lessonID, *label);
            }
            case Kind::CourseLessonVideo: {
                const auto lessonID = fields.uuid(QStringLiteral("lesson_id"));
                const auto autoTranscribe = fields.optionalBoolean(QStringLiteral("auto_transcribe"));
                if (!fields.ok())
                    return std::nullopt;
                return courseLessonVideo(*productID, *moduleID, *lessonID, *autoTranscribe);
            }
            }
            // Each case above returns, so this serves only to give the lambda a result on the
            // remaining path.
            return std::nullopt;
        });
}

} // namespace velmora
