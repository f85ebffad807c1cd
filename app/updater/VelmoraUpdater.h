#pragma once

#include "platform/buildinfo/Distribution.h"
#include "platform/foundation/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace velmora {

class Settings;

// Why a check or an installation failed. The first six have fixed texts; NoWritePermission is
// the folder of the application refusing the replacement; Io carries its own description.
enum class UpdateFailure { Server, BadSignature, NoApp, WrongSigner, NotNewer, ExtractFailed, NoWritePermission, Io };

// The application's one updater: its state, the release on offer and the version rule shared by
// the checks, the installation and the updates pane.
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

    // currentVersion is the running build's version ("0.0.0" when empty).
    VelmoraUpdater(
        Distribution distribution, const QString& currentVersion, Settings& settings, QObject* parent = nullptr);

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

    // Whether version a is newer than b: dotted signed integers, missing or unreadable pieces 0.
    static bool isNewer(const QString& a, const QString& b);
    // The text a person sees for a failure.
    static QString describe(const Failure<UpdateFailure>& failure);
    static QString textOf(UpdateFailure kind);

signals:
    void stateChanged();
    void lastCheckedChanged();

private:
    Distribution m_distribution;
    QString m_currentVersion;
    Settings& m_settings;
    State m_state;
    QDateTime m_lastChecked;
    std::function<bool()> m_isBusy = [] { return false; };
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::VelmoraUpdater::State)
