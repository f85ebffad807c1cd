#pragma once

#include "app/updater/UpdatePresenter.h"
#include "app/updater/UpdateServer.h"

#include "platform/buildinfo/Distribution.h"
#include "platform/clock/Clock.h"
#include "platform/foundation/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace velmora {

class Settings;

// Why a check or an installation failed. The first six have fixed texts; NoWritePermission is
// the folder of the application refusing the replacement; Io carries its own description.
enum class UpdateFailure { Server, BadSignature, NoApp, WrongSigner, NotNewer, ExtractFailed, NoWritePermission, Io };

// The application's one updater: its state, the release on offer and the version rule shared by
// the checks, the installation and the updates pane.
//
// Checks ask the update feed (direct builds: is there a newer release?) or the version gate
// (store builds: is this version still supported?). They run in the background, 8 s after
// start() and then every 6 hours, and on the user's request. Nothing here throws or fails to its
// callers: every outcome becomes the state, and what the user must see goes through the
// presenter. A background check is silent unless it finds a release to offer (not while a studio
// records) or a version that is no longer supported.
class VelmoraUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime lastChecked READ lastChecked NOTIFY lastCheckedChanged)

public:
    // One release of the update feed.
    struct Release {
        QString version;
        QUrl url;
        QString signature;
        std::optional<QString> notes;

        friend bool operator==(const Release&, const Release&) = default;

        // "version", "url" and "signature" are required text ("url" an absolute URL), "notes"
        // optional text; other keys are ignored.
        static Result<Release> fromJson(const QJsonObject& object);
    };

    struct State {
        enum class Kind {
            Available,
            Downloading,
            ReadyToRestart,
            Unsupported,
            Failed,
            Idle,
            Checking,
            UpToDate,
            Installing
        };
        Kind kind = Kind::Idle;
        std::optional<Release> release; // Available
        std::optional<double> fraction; // Downloading
        QString text; // ReadyToRestart: the installed version; Failed: the message
        std::optional<QUrl> updateUrl; // Unsupported

        friend bool operator==(const State&, const State&) = default;

        static State idle() { return {}; }
        static State checking() { return { Kind::Checking }; }
        static State upToDate() { return { Kind::UpToDate }; }
        static State installing() { return { Kind::Installing }; }
        static State available(Release release) { return { Kind::Available, std::move(release) }; }
        static State downloading(std::optional<double> fraction = std::nullopt)
        {
            return { Kind::Downloading, std::nullopt, fraction };
        }
        static State readyToRestart(QString version)
        {
            return { Kind::ReadyToRestart, std::nullopt, std::nullopt, std::move(version) };
        }
        static State failed(QString message)
        {
            return { Kind::Failed, std::nullopt, std::nullopt, std::move(message) };
        }
        static State unsupported(std::optional<QUrl> url)
        {
            return { Kind::Unsupported, std::nullopt, std::nullopt, {}, std::move(url) };
        }
    };

    static constexpr const char* automaticKey = "updates.automatic";
    static constexpr Clock::Duration firstCheckDelay = std::chrono::seconds(8);
    static constexpr Clock::Duration checkInterval = std::chrono::hours(6);
    static constexpr Clock::Duration feedTimeout = std::chrono::seconds(20);
    static constexpr Clock::Duration gateTimeout = std::chrono::seconds(60);
    // The largest answer of the feed or the gate that is read.
    static constexpr qint64 maxAnswerSize = 1 << 20;

    struct Services {
        Settings& settings;
        Clock& clock;
        QNetworkAccessManager& network;
        UpdatePresenter& presenter;
    };

    // The installation of a release and the relaunch after it (UpdateInstaller), which works on
    // this updater and so is given afterwards. Without them an accepted offer installs nothing.
    struct Installation {
        std::function<QCoro::Task<>(Release)> install;
        std::function<void()> restart;
    };

    // currentVersion is the running build's version ("0.0.0" when empty).
    VelmoraUpdater(Distribution distribution, const QString& currentVersion, Services services,
        UpdateServer server = {}, QObject* parent = nullptr);

    void setInstallation(Installation installation);

    // Schedules the background checks: the first 8 s from now, then one every 6 hours from now,
    // each on its own. Only the first call does anything.
    void start();
    // One check; sets the state and the check time. Returns at once, changing nothing, while a
    // check or an installation runs or a restart waits. A failure becomes `failed` with its text
    // when the user asked, `idle` otherwise. Shows nothing.
    QCoro::Task<> check(bool userInitiated);
    // Shows the outcome of the state for the menu command: up to date, the failure, the offer;
    // nothing for any other state.
    QCoro::Task<> presentResult();
    // The menu command: a requested check, then its outcome shown.
    QCoro::Task<> checkAndPresent();
    // Installs `release` (direct builds), leaving `readyToRestart` or `failed`.
    QCoro::Task<> install(Release release);
    // Relaunches into the installed release and quits this process.
    void restart();

    Distribution distribution() const { return m_distribution; }
    const QString& currentVersion() const { return m_currentVersion; }

    const State& state() const { return m_state; }
    void setState(const State& state);

    QDateTime lastChecked() const { return m_lastChecked; } // invalid: never checked
    void setLastChecked(const QDateTime& when);

    // Asked before a release found by a background check is offered (a studio recording).
    void setBusyTest(std::function<bool()> isBusy);
    bool isBusy() const { return m_isBusy(); }

    // Whether background checks run: "updates.automatic", true unless it holds false.
    bool automatic() const;
    // Stores the setting; nothing is written when it holds `on` already.
    void setAutomatic(bool on);

    // Whether version a is newer than b: dotted signed integers, missing or unreadable pieces 0.
    static bool isNewer(const QString& a, const QString& b);
    // The text a person sees for a failure.
    static QString describe(const Failure<UpdateFailure>& failure);
    static QString textOf(UpdateFailure kind);

signals:
    void stateChanged();
    void lastCheckedChanged();

private:
    // What came back for one request: the HTTP status (0: no HTTP answer) and at most
    // maxAnswerSize bytes of the body, or the transport fault.
    struct Answer {
        int status = 0;
        QByteArray body;
        QString fault;
    };
    template<typename T> using Outcome = Result<T, UpdateFailure>;

    QCoro::Task<> checkInBackground();
    QCoro::Task<> firstCheck();
    QCoro::Task<> repeatChecks();
    QCoro::Task<Outcome<std::optional<Release>>> fetchRelease();
    QCoro::Task<Outcome<State>> versionGate();
    QCoro::Task<Answer> fetch(QNetworkRequest request, Clock::Duration timeout);
    QCoro::Task<> offer(Release release);
    QCoro::Task<> warnUnsupported(std::optional<QUrl> url);
    QCoro::Task<> showFailure(QString message);

    Distribution m_distribution;
    QString m_currentVersion;
    Settings& m_settings;
    Clock& m_clock;
    QNetworkAccessManager& m_network;
    UpdatePresenter& m_presenter;
    UpdateServer m_server;
    Installation m_installation;
    State m_state;
    QDateTime m_lastChecked;
    std::function<bool()> m_isBusy = [] { return false; };
    bool m_started = false;
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::VelmoraUpdater::State)
