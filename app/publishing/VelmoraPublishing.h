#pragma once

#include "PrompterCore/documents/Talk.h"
#include "app/platform/CorvaneAccount.h"
#include "app/platform/CorvaneSubtitles.h"
#include "app/publishing/CorvanePublishProgress.h"
#include "app/talks/TalkFilmMaker.h"
#include "platform/concurrency/TaskSlot.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class Clock;
class CorvanePublishStream;
class CorvaneResumeMetadataStore;
class Settings;

// The application's publishing: it owns the course platform account, remembers for every talk
// where it was last sent, and runs at most one publication at a time. A publication renders the
// take into the talk's film with the slides as they are now, adds WebVTT subtitles when the
// film's subtitles cover it whole and the talk is Swedish or English, sends it through the
// account, and keeps one status line and progress fraction for whoever shows it (the publish
// sheet, the talk stage's takes, the AI tools). Main thread only.
class VelmoraPublishing : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool publishing READ isPublishing NOTIFY jobChanged)

public:
    // Where a talk goes, as the creator chose it. Stored as JSON under targetKey(talk id).
    struct Target {
        QUuid workspaceID;
        QString workspaceName;
        QUuid productID;
        QString courseTitle;
        QUuid moduleID;
        QString moduleTitle;
        // The lesson whose video is replaced; none makes a new draft lesson.
        std::optional<QUuid> lessonID;
        // The title of a new draft lesson (empty: the talk's title), or the replaced lesson's.
        QString lessonTitle;

        // One object keyed by the field names, UUIDs upper-case, lessonID left out when absent.
        QByteArray encoded() const;
        // Every key but lessonID is required; none for anything else.
        static std::optional<Target> decode(const QByteArray& data);

        friend bool operator==(const Target&, const Target&) = default;
    };

    // The running or the last publication.
    struct Job {
        QUuid talkID;
        QString talkTitle;
        Target target;
        QString status;
        // 0 to 1; none while the progress is not known.
        std::optional<double> fraction;
        bool finished = false;
        // Ended with an error or cancelled.
        bool failed = false;
        // The lesson the platform reported when the publication succeeded.
        std::optional<QUuid> lessonID;

        bool running() const { return !finished; }
        friend bool operator==(const Job&, const Job&) = default;
    };

    // Renders the film of one take with the talk as it is now (the film maker's render).
    using FilmMaking = std::function<QCoro::Task<TalkFilmMaker::FilmResult>(TalkFilmMaker::Take, Talk)>;

    struct Services {
        Settings& settings;
        // The account's requests and the stored records' dates.
        Clock& clock;
        // Every wait of the upload (polls, pauses, retries).
        Clock& uploadClock;
        CorvaneConfiguration configuration;
        CorvaneHTTPSession& session;
        CorvaneTokenVault& vault;
        CorvaneTokenRefreshGate& gate;
        CorvaneAccount::BrowserOpener openBrowser;
        FilmMaking makeFilm;
        // The publisher over the account's client; none: the uploader with the resume records
        // kept in `settings`.
        CorvaneAccount::PublisherFactory makePublisher = {};
    };

    // The key of a talk's remembered target.
    static QString targetKey(const QUuid& talkID);
    // The stored sign-in in the desktop's secret store.
    static constexpr const char* vaultService = "corvane.velmora.corvane.oauth.v1";
    static constexpr const char* vaultAccount = "velmora-mac-v1";

    explicit VelmoraPublishing(Services services, QObject* parent = nullptr);
    ~VelmoraPublishing() override;

    CorvaneAccount& account() { return *m_account; }
    const std::optional<Job>& job() const { return m_job; }
    // A job exists that has not finished.
    bool isPublishing() const { return m_job && !m_job->finished; }
    // Forgets a finished job; a running one stays.
    void clearJob();

    // The talk's remembered target; none when nothing is stored or it does not decode.
    std::optional<Target> target(const QUuid& talkID) const;
    void remember(const Target& target, const QUuid& talkID);

    // Starts publishing `take` (the take movie) of `talk` to `target` and answers true; false,
    // with nothing changed, while another publication runs.
    bool publish(const Talk& talk, const QString& take, const Target& target);
    // Stops the running publication: its export on the platform is cancelled and forgotten, and
    // the job ends "Avbruten.".
    void cancel();

    QCoro::Task<> signIn();
    QCoro::Task<> signOut();

    // The WebVTT subtitles sent with `film`: only when they cover the whole film, can be read
    // and converted, and the talk is Swedish or English.
    static std::optional<CorvaneSubtitles> subtitles(const TalkFilmMaker::Film& film, const Talk& talk);
    // The status line and fraction of `progress` for a job whose fraction is `previous`.
    struct Status {
        QString text;
        std::optional<double> fraction;
    };
    static Status statusOf(const CorvanePublishProgress& progress, bool replacing, std::optional<double> previous);

signals:
    // The job appeared, changed, ended or was cleared.
    void jobChanged();

private:
    QCoro::Task<> run(TaskSlot::Ticket ticket, Talk talk, QString take, Target target);
    void update(const CorvanePublishProgress& progress, const QUuid& talkID, const Target& target);
    void streamEnded(const std::optional<CorvaneError>& error);
    void fail(const QString& text);
    void setJob(const std::optional<Job>& job);
    void dropStream();

    Settings& m_settings;
    FilmMaking m_makeFilm;
    std::unique_ptr<CorvaneResumeMetadataStore> m_resumeStore;
    std::unique_ptr<CorvaneAccount> m_account;
    std::optional<Job> m_job;
    TaskSlot m_run;
    std::unique_ptr<CorvanePublishStream> m_stream;
    bool m_readySeen = false;
};

} // namespace velmora
