#pragma once

#include "PrompterCore/documents/Talk.h"
#include "app/platform/CorvaneDestinations.h"
#include "app/platform/CorvaneWorkspace.h"
#include "app/publishing/VelmoraPublishing.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

class QAbstractButton;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace velmora {

class ThemeText;

// The window-modal sheet in which the creator sends one take of a talk to a lesson on Corvane:
// signing in when needed, choosing the workspace, course, module and a new draft lesson or the
// lesson whose video is replaced, and following the publication once it runs. It renders and
// uploads nothing itself: publishing runs the job, which goes on when the sheet is closed.
class PublishSheet : public QDialog {
    Q_OBJECT

public:
    // What the sheet shows, in the order it is chosen.
    enum class Face {
        Progress, // a job of this talk exists, running or finished
        Loading, // signed in, the first load runs
        LoadError, // signed in, the last load failed
        NoWorkspace, // signed in, no workspace can receive a publication
        Destinations, // signed in, the destination form
        SignIn, // signed out, signing in or after an error
    };

    PublishSheet(VelmoraPublishing& publishing, Talk talk, QString take, QWidget* parent = nullptr);

    // Opens a sheet for `take` of `talk` over `parent`; it deletes itself once closed.
    static PublishSheet* open(VelmoraPublishing& publishing, const Talk& talk, const QString& take, QWidget* parent);

    Face face() const;
    // Whether the send button may be pressed (a publication running elsewhere aside).
    bool canSend() const;
    // The destination as it is chosen now; none without a workspace, course or module.
    std::optional<VelmoraPublishing::Target> chosenTarget() const;

    // The first load of workspaces and destinations; does nothing unless signed in with no
    // workspace loaded yet. The sheet starts it when it is shown.
    QCoro::Task<> loadWorkspaces();
    // The send button's action: remembers the chosen target for the talk and starts the
    // publication; nothing while another publication runs.
    void send();

signals:
    // A destinations load for `workspaceID` answered; `applied` is false when that workspace was
    // no longer the chosen one and the answer was dropped.
    void destinationsAnswered(const QUuid& workspaceID, bool applied);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> loadDestinations(std::optional<VelmoraPublishing::Target> preferring);
    QCoro::Task<> signInAndLoad();
    void retry();
    void finishJob(bool close);

    const CorvaneCourse* course() const;
    const CorvaneCourseModule* module() const;
    const CorvaneVideoLesson* lesson() const;
    bool subtitlesFromScript() const;
    bool jobOfThisTalk() const;

    // Reactions of the creator's choices.
    void chooseWorkspace(int index);
    void chooseCourse(int index);
    void chooseModule(int index);
    void chooseLesson(int index);

    void buildSignInFace();
    void buildFormFace();
    void buildProgressFace();
    // Fills the pickers from the state.
    void fillPickers();
    // Shows the face and the enabled states the state asks for.
    void refresh();

    VelmoraPublishing& m_publishing;
    const Talk m_talk;
    const QString m_take;

    QList<CorvaneWorkspace> m_workspaces;
    std::optional<QUuid> m_workspaceID;
    std::optional<CorvaneDestinations> m_destinations;
    std::optional<QUuid> m_courseID;
    std::optional<QUuid> m_moduleID;
    bool m_replace = false;
    std::optional<QUuid> m_lessonID;
    QString m_newTitle;
    bool m_loading = false;
    std::optional<QString> m_loadError;
    // The preference of the destinations load that failed, run again by "Försök igen".
    std::optional<VelmoraPublishing::Target> m_failedPreference;
    bool m_loadStarted = false;
    bool m_filling = false;

    QStackedWidget* m_faces = nullptr;
    QWidget* m_signInFace = nullptr;
    QWidget* m_formFace = nullptr;
    QWidget* m_progressFace = nullptr;

    ThemeText* m_signInError = nullptr;
    QProgressBar* m_signInSpinner = nullptr;
    QPushButton* m_cancelSignIn = nullptr;
    QAbstractButton* m_signIn = nullptr;

    QStackedWidget* m_formStates = nullptr;
    QWidget* m_loadingState = nullptr;
    QWidget* m_errorState = nullptr;
    ThemeText* m_loadErrorText = nullptr;
    QWidget* m_emptyState = nullptr;
    QWidget* m_destinationState = nullptr;
    QFormLayout* m_form = nullptr;
    QComboBox* m_workspaceBox = nullptr;
    QComboBox* m_courseBox = nullptr;
    QComboBox* m_moduleBox = nullptr;
    QRadioButton* m_newLesson = nullptr;
    QRadioButton* m_replaceVideo = nullptr;
    QComboBox* m_lessonBox = nullptr;
    ThemeText* m_publishedHint = nullptr;
    QLineEdit* m_titleField = nullptr;
    ThemeText* m_subtitleHint = nullptr;
    ThemeText* m_busyNotice = nullptr;
    QAbstractButton* m_send = nullptr;

    ThemeText* m_destinationLine = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QProgressBar* m_progressSpinner = nullptr;
    ThemeText* m_statusLine = nullptr;
    ThemeText* m_progressHint = nullptr;
    QPushButton* m_progressLeft = nullptr;
    QAbstractButton* m_progressRight = nullptr;
};

} // namespace velmora
