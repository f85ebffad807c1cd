#pragma once

#include "app/ai/ActionApproval.h"
#include "app/ai/MCPQueue.h"

#include "PrompterCore/documents/CameraLayout.h"
#include "PrompterCore/documents/Slide.h"
#include "PrompterCore/documents/Talk.h"
#include "platform/foundation/Result.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velmora {

class AppPace;
class Clock;
class PublishingTools;
class TalkLibrary;
class TalkTakes;

// Why a tool did not do its work. The failure's detail is one English sentence for the AI that
// says what went wrong and what to do next; the call answers it as an error result.
enum class ToolFailure { Refused };

// The MCP tools of the AI link: their catalogue, the way in for one tool call (admission of
// editing tools one at a time through the tool queue, then the dispatch by name), the talk
// lookup, the builders of tool results, and the translation between talks and tool arguments.
//
// One object per AI link, owned by its controller: it holds the tool queue, the name of the take
// whose film is being made and what get_status tells about approvals. Tool bodies join through
// setBody(); list_talks and get_status are built in. Main thread only.
class VelmoraTools final : public QObject {
    Q_OBJECT

public:
    template<typename T> using Outcome = Result<T, ToolFailure>;

    // A tool body: given the call's arguments, the payload object (answered through text()) or,
    // when `complete`, the tool result itself (answered unchanged).
    struct Body {
        bool complete = false;
        std::function<QCoro::Task<Outcome<QJsonObject>>(QJsonObject arguments)> run;
    };

    // How long an editing tool waits for the slot.
    static constexpr std::chrono::seconds queueLimit { 30 };
    static constexpr const char* defaultProtocolVersion = "2025-06-18";

    VelmoraTools(TalkLibrary& library, AppPace& pace, Clock& clock, QObject* parent = nullptr);
    ~VelmoraTools() override;

    // What the talk listing counts takes with, and what publishing answers with; none by default.
    // Neither is owned; each must outlive this object or be replaced first.
    void setTakes(TalkTakes* takes) { m_takes = takes; }
    void setPublishing(PublishingTools* publishing) { m_publishing = publishing; }
    TalkTakes* takes() const { return m_takes; }
    // Who approves deleting a talk; without one delete_talk refuses. Not owned; it must outlive
    // this object or be replaced first.
    void setApproval(ActionApproval* approval) { m_approval = approval; }
    // The folder of the recorded takes, as the texts about deleting a talk name it.
    void setTakeLibrary(QString folder) { m_takeLibrary = std::move(folder); }
    // Installs the body of the talk tool `name`, replacing any.
    void setBody(const QString& name, Body body);

    MCPQueue& queue() { return m_queue; }
    TalkLibrary& library() const { return m_library; }

    // The file name of the take whose film is being made, while one is.
    const std::optional<QString>& rendering() const { return m_rendering; }
    void setRendering(std::optional<QString> takeName) { m_rendering = std::move(takeName); }
    // The title of the action waiting for the creator's approval in the application, and the
    // result text of the last action approved there; get_status shows both while they are set.
    void setWaitingForApproval(std::optional<QString> title) { m_waitingForApproval = std::move(title); }
    void setLastApprovedInApp(std::optional<QString> result) { m_lastApprovedInApp = std::move(result); }

    // --- The catalogue

    static const QSet<QString>& readOnlyTools();
    static const QSet<QString>& destructiveTools();
    // The "talk_id" property.
    static const QJsonObject& talkID();
    // The twelve slide properties, by name.
    static const QJsonObject& slideFields();
    // The talk tools' definitions, in catalogue order.
    static QJsonArray talkToolDefinitions();
    // Every tool's definition, built afresh: the talk tools, then publishing's.
    QJsonArray definitions() const;

    // --- One call

    // Answers one "tools/call": loads the library, runs read-only tools at once and every other
    // name behind the tool queue, and dispatches by name. Every outcome is a tool result.
    QCoro::Task<QJsonObject> call(QString name, QJsonObject arguments, std::optional<QString> requestKey);
    // The talk a call is about: "talk_id" when given, else the selected talk, else the only one.
    static Outcome<Talk> resolve(const QJsonObject& arguments, const TalkLibrary& library);
    // Refuses when "expected_revision" is given and differs from the talk's revision.
    static Outcome<void> checkRevision(const QJsonObject& arguments, const Talk& talk, const TalkLibrary& library);

    // The "list_talks" answer: every talk, newest first, with its estimate and take count.
    QCoro::Task<QJsonObject> listTalks();
    // The "get_status" answer.
    QJsonObject status() const;
    // The talk answer: the talk with its slides, text, takes, estimate, revision and undo state.
    QCoro::Task<Outcome<QJsonObject>> talkJSON(Talk talk);

    // --- Taking work away

    // "undo": reverts up to "steps" (1 unless given; at least 1) of the AI's own edits of the
    // talk, as far as the talk is still what the AI left.
    QCoro::Task<Outcome<QJsonObject>> undo(QJsonObject arguments);
    // "delete_talk": asks for approval first and deletes once it is given; the talk's takes and
    // assets folder stay on disk. Its answer is a complete tool result.
    QCoro::Task<Outcome<QJsonObject>> deleteTalk(QJsonObject arguments);
    // What a deletion's approval covers: "delete|", the upper-case id, "|" and the talk's text.
    static QString deleteContent(const Talk& talk);

    // --- Results

    // A success: a text as it is; an object as its compact JSON plus "structuredContent"; any
    // other value as its compact JSON.
    static QJsonObject text(const QJsonValue& answer);
    static QJsonObject error(const QString& message);
    // One line of JSON with sorted keys; a text or a scalar gives its JSON text.
    static QString compactJSON(const QJsonValue& value);
    // `value` with at most two decimals; 0 when it is not finite.
    static double decimal(double value);
    static QJsonObject slideJSON(const Slide& slide, int index);
    static QJsonObject layoutJSON(const CameraLayout& layout);
    // A number as the AI gave it, for sentences that quote it: its integer part, or the number
    // itself when that is too large.
    static QString numberText(double value);

    // --- Arguments

    // A list of texts: an array of strings (each trimmed of spaces and tabs, blank ones dropped)
    // or one string split at line feeds and commas; none for anything else.
    static std::optional<QStringList> strings(const QJsonValue& value);
    // The camera choice of "camera" and the circle numbers; none means: follow the talk.
    static Outcome<std::optional<CameraLayout>> cameraLayout(
        const QJsonObject& arguments, const std::optional<CameraLayout>& current);
    // Title, theme and camera of a talk. A refusal leaves what was applied before it.
    static Outcome<void> applyTalkFields(const QJsonObject& arguments, Talk& talk);
    // The slide fields; `assetsDirectory` is the talk's assets folder, where images must be.
    static Outcome<void> apply(const QJsonObject& arguments, Slide& slide, const QString& assetsDirectory);
    // A slide position under `key`, within the slides (or one past them with `allowEnd`).
    static Outcome<int> index(const QJsonObject& arguments, const QString& key, const Talk& talk, bool allowEnd);

    static Failure<ToolFailure> refusal(QString message);

private:
    QCoro::Task<QJsonObject> run(QString name, QJsonObject arguments);

    TalkLibrary& m_library;
    AppPace& m_pace;
    MCPQueue m_queue;
    TalkTakes* m_takes = nullptr;
    PublishingTools* m_publishing = nullptr;
    ActionApproval* m_approval = nullptr;
    QString m_takeLibrary;
    QHash<QString, Body> m_bodies;
    std::optional<QString> m_rendering;
    std::optional<QString> m_waitingForApproval;
    std::optional<QString> m_lastApprovedInApp;
};

} // namespace velmora
