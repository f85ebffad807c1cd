#pragma once

#include "app/ai/ActionApproval.h"
#include "app/ai/PublishingTools.h"
#include "app/ai/VelmoraTools.h"
#include "app/publishing/VelmoraPublishing.h"
#include "app/talks/TalkFilmMaker.h"

#include "PrompterCore/documents/Talk.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velmora {

class TalkLibrary;

// The AI link's two publishing tools: "corvane_destinations" lists where a film can go, and
// "publish_to_corvane" sends a take's film there once the creator approved the preview. The tools
// keep nothing of their own: they read the account, the job and the remembered targets of
// publishing, and every publication runs as publishing's ordinary job. Main thread only.
class CorvanePublishTools final : public QObject, public PublishingTools {
    Q_OBJECT

public:
    using Target = VelmoraPublishing::Target;
    using Take = TalkFilmMaker::Take;
    template<typename T> using Outcome = VelmoraTools::Outcome<T>;
    // The takes of a talk, newest first (the film maker's listing).
    using Takes = std::function<QCoro::Task<QList<Take>>(Talk)>;

    // `publishing` and `approval` must outlive the tools.
    CorvanePublishTools(
        VelmoraPublishing& publishing, ActionApproval& approval, Takes takes, QObject* parent = nullptr);

    QJsonArray definitions(const QJsonObject& talkID) const override;
    QCoro::Task<std::optional<QJsonObject>> call(QString name, QJsonObject arguments, TalkLibrary& library) override;
    bool isPublishing() const override;
    std::optional<QJsonObject> activeSummary() const override;

    // Where a publication of `talk` goes: the explicit ids of the arguments, checked against the
    // account, or else the talk's remembered target. A refusal's detail is the whole English text
    // for the AI (platform failures included).
    QCoro::Task<Outcome<Target>> resolveTarget(QJsonObject arguments, Talk talk);
    // The take named by "take" (its movie's full path or file name; only among `takes`, never
    // opened as a path), else the newest.
    static Outcome<Take> chooseTake(const QList<Take>& takes, const QJsonValue& given);
    // What an approval covers, one field per element of a compact JSON array, so that no two
    // different choices can read the same.
    static QString approvalContent(const Talk& talk, const Take& take, const Target& target);
    static QJsonObject targetJSON(const Target& target);
    // "Course › Module (Workspace)".
    static QString destinationLine(const Target& target);

    static QString notSignedInText();
    static QString alreadyRunningText();

private:
    QCoro::Task<QJsonObject> destinations(QJsonObject arguments, TalkLibrary& library);
    QCoro::Task<QJsonObject> publish(QJsonObject arguments, TalkLibrary& library);
    bool signedIn() const;

    VelmoraPublishing& m_publishing;
    ActionApproval& m_approval;
    Takes m_takes;
};

} // namespace velmora
