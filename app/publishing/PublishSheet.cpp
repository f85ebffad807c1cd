/*
 * Lets the user sign in, choose a place in a course and send a talk's film there, then follow the
 * sending. The choices are held as ids, not as picker positions, and face() derives from them, the
 * account and the publishing job which page to show. Loads and user choices change that state,
 * fillPickers() rebuilds the pickers from it, and refresh() redraws the rest and fits the height.
 * The job belongs to the publishing object, so a sheet opened later for the same talk finds it
 * again. Each coroutine must check after a wait that the sheet still exists.
 */
#include "app/publishing/PublishSheet.h"

#include "app/platform/CorvaneLanguage.h"
#include "app/theme/AmberButtonStyle.h"
#include "app/theme/BusyIndicator.h"
#include "app/theme/Color.h"
#include "app/theme/StyledButton.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeText.h"
#include "platform/concurrency/Detach.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace velmora {

namespace {

using Target = VelmoraPublishing::Target;
using AccountKind = CorvaneAccountState::Kind;

// The width is fixed, and refresh() uses it with the margin to work out how tall wrapped text
// becomes: 520 - 2 * 24 = 472.
constexpr int sheetWidth = 520;
constexpr int margin = 24;
constexpr int spacing = 16;

QFont body()
{
    return ThemeFont::system(13);
}

QFont callout()
{
    return ThemeFont::system(12);
}

QAbstractButton* prominent(const QString& text, QWidget* parent)
{
    auto* button = new StyledButton(text, AmberButtonStyle(true), parent);
    button->setDisabledOpacity(0.45);
    return button;
}

// The layout is a QVBoxLayout, and the face builders cast made->layout() back to that type without
// a test, so the two must stay in step.
QWidget* column(QWidget* parent)
{
    auto* made = new QWidget(parent);
    auto* layout = new QVBoxLayout(made);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return made;
}

QHBoxLayout* buttonRow(QVBoxLayout* into)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    into->addLayout(row);
    return row;
}

QString titleOf(const CorvaneLocalizedTitle& title)
{
    return title.display(CorvaneLanguage::current());
}

// The index of `id` among `ids`; -1 (nothing chosen) when it is none or absent.
template<typename List> int indexOf(const List& list, const std::optional<QUuid>& id)
{
    if (!id)
        return -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == *id)
            return int(i);
    }
    return -1;
}

// The default choice of a list, none when the list is empty; indexOf() then turns none into -1, an
// empty picker.
template<typename List> std::optional<QUuid> firstID(const List& list)
{
    return list.isEmpty() ? std::nullopt : std::optional(list.first().id);
}

} // namespace

// All three faces are built before the signals are connected and before the first refresh(),
// because refresh() touches widgets of every face whichever one is shown.
PublishSheet::PublishSheet(VelmoraPublishing& publishing, Talk talk, QString take, QWidget* parent)
    : QDialog(parent)
    , m_publishing(publishing)
    , m_talk(std::move(talk))
    , m_take(std::move(take))
{
    setWindowTitle(tr("Skicka till Corvane"));
    setFixedWidth(sheetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    auto* title
        = new ThemeText(tr("Skicka till Corvane"), ThemeFont::system(20, QFont::DemiBold), Color::sText(), this);
    title->setMinimumWidth(sheetWidth - 2 * margin);
    layout->addWidget(title);
    m_faces = new QStackedWidget(this);
    layout->addWidget(m_faces);
    // The sheet is as tall as its face; room left over stays below it.
    layout->addStretch(1);
    buildSignInFace();
    buildFormFace();
    buildProgressFace();

    connect(&m_publishing, &VelmoraPublishing::jobChanged, this, &PublishSheet::refresh);
    connect(&m_publishing.account(), &CorvaneAccount::stateChanged, this, [this] {
        // A sign-in that came back (here or elsewhere) loads what a sheet without workspaces lacks.
        if (isVisible() && m_publishing.account().state().kind() == AccountKind::SignedIn)
            detach(loadWorkspaces(), this);
        refresh();
    });
    refresh();
}

PublishSheet* PublishSheet::open(VelmoraPublishing& publishing, const Talk& talk, const QString& take, QWidget* parent)
{
    auto* sheet = new PublishSheet(publishing, talk, take, parent);
    // Closing the sheet deletes it, so the returned pointer must not be kept past that point, and
    // a running load may outlive the sheet.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // With a parent only that window is blocked; without one there is no window to tie the sheet
    // to, so the whole application is.
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    sheet->show();
    return sheet;
}

void PublishSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, for instance after being hidden; the flag starts this
    // load on the first time only. When nobody is signed in the load ends at once, and the sign-in
    // starts it later.
    if (!m_loadStarted) {
        m_loadStarted = true;
        detach(loadWorkspaces(), this);
    }
}

// --- Faces ------------------------------------------------------------------------------------

void PublishSheet::buildSignInFace()
{
    m_signInFace = column(m_faces);
    m_signInFace->setObjectName(QStringLiteral("signInFace"));
    auto* layout = static_cast<QVBoxLayout*>(m_signInFace->layout());
    layout->addWidget(ThemeText::paragraph(
        tr("Logga in med ditt Corvane-konto. Webbläsaren öppnas, och sedan kommer du tillbaka hit."), body(),
        Color::sSecondary(), m_signInFace));
    m_signInError = ThemeText::paragraph(QString(), callout(), Color::sErrorText(), m_signInFace);
    m_signInError->setObjectName(QStringLiteral("signInError"));
    layout->addWidget(m_signInError);
    QHBoxLayout* row = buttonRow(layout);
    auto* cancel = new QPushButton(tr("Avbryt"), m_signInFace);
    cancel->setObjectName(QStringLiteral("closeButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    row->addStretch();
    m_signInSpinner = new BusyIndicator(m_signInFace);
    row->addWidget(m_signInSpinner, 0, Qt::AlignVCenter);
    m_cancelSignIn = new QPushButton(tr("Avbryt inloggningen"), m_signInFace);
    m_cancelSignIn->setObjectName(QStringLiteral("cancelSignInButton"));
    connect(m_cancelSignIn, &QPushButton::clicked, this, [this] {
        // There may be no coordinator, so the pointer is tested before the cancellation.
        if (CorvaneOAuthCoordinator* oauth = m_publishing.account().oauth())
            oauth->cancel();
    });
    row->addWidget(m_cancelSignIn);
    m_signIn = prominent(tr("Logga in med Corvane"), m_signInFace);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    connect(m_signIn, &QAbstractButton::clicked, this, [this] { detach(signInAndLoad(), this); });
    row->addWidget(m_signIn);
    m_faces->addWidget(m_signInFace);
}

void PublishSheet::buildFormFace()
{
    m_formFace = column(m_faces);
    m_formFace->setObjectName(QStringLiteral("formFace"));
    // A second stack inside the form face: loading, error, no workspace and the pickers share one
    // face, and refresh() picks among them.
    m_formStates = new QStackedWidget(m_formFace);
    m_formFace->layout()->addWidget(m_formStates);

    m_loadingState = new QWidget(m_formStates);
    auto* loading = new QHBoxLayout(m_loadingState);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->addWidget(new BusyIndicator(m_loadingState), 0, Qt::AlignVCenter);
    loading->addWidget(new ThemeText(tr("Hämtar dina kurser …"), body(), Color::sText(), m_loadingState), 1);
    m_formStates->addWidget(m_loadingState);

    m_errorState = column(m_formStates);
    m_loadErrorText = ThemeText::paragraph(QString(), callout(), Color::sErrorText(), m_errorState);
    m_loadErrorText->setObjectName(QStringLiteral("loadError"));
    m_errorState->layout()->addWidget(m_loadErrorText);
    auto* retry = new QPushButton(tr("Försök igen"), m_errorState);
    retry->setObjectName(QStringLiteral("retryLoadButton"));
    connect(retry, &QPushButton::clicked, this, &PublishSheet::retry);
    static_cast<QVBoxLayout*>(m_errorState->layout())->addWidget(retry, 0, Qt::AlignLeft);
    m_formStates->addWidget(m_errorState);

    m_emptyState = column(m_formStates);
    m_emptyState->layout()->addWidget(
        ThemeText::paragraph(tr("Ditt konto kan inte publicera kurser i någon arbetsyta (det kräver "
                                "rollen ägare, admin eller redaktör)."),
            body(), Color::sSecondary(), m_emptyState));
    m_formStates->addWidget(m_emptyState);

    m_destinationState = column(m_formStates);
    auto* destination = static_cast<QVBoxLayout*>(m_destinationState->layout());
    auto* formBox = new QWidget(m_destinationState);
    // Kept as a member because refresh() hides whole rows through it, label and field together.
    m_form = new QFormLayout(formBox);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_workspaceBox = new QComboBox(formBox);
    m_workspaceBox->setObjectName(QStringLiteral("workspacePicker"));
    m_form->addRow(tr("Arbetsyta"), m_workspaceBox);
    m_courseBox = new QComboBox(formBox);
    m_courseBox->setObjectName(QStringLiteral("coursePicker"));
    m_form->addRow(tr("Kurs"), m_courseBox);
    m_moduleBox = new QComboBox(formBox);
    m_moduleBox->setObjectName(QStringLiteral("modulePicker"));
    m_form->addRow(tr("Modul"), m_moduleBox);
    auto* kinds = new QWidget(formBox);
    auto* kindLayout = new QVBoxLayout(kinds);
    kindLayout->setContentsMargins(0, 0, 0, 0);
    m_newLesson = new QRadioButton(tr("Ny lektion (utkast)"), kinds);
    m_newLesson->setObjectName(QStringLiteral("newLessonOption"));
    m_replaceVideo = new QRadioButton(tr("Byt video i en lektion"), kinds);
    m_replaceVideo->setObjectName(QStringLiteral("replaceVideoOption"));
    // The group is exclusive, so turning one option on turns the other off.
    auto* group = new QButtonGroup(kinds);
    group->addButton(m_newLesson);
    group->addButton(m_replaceVideo);
    kindLayout->addWidget(m_newLesson);
    kindLayout->addWidget(m_replaceVideo);
    m_form->addRow(tr("Lektion"), kinds);
    m_lessonBox = new QComboBox(formBox);
    m_lessonBox->setObjectName(QStringLiteral("lessonPicker"));
    m_form->addRow(tr("Lektion"), m_lessonBox);
    m_publishedHint = ThemeText::paragraph(
        tr("Lektionen är publicerad. Medlemmarna ser den gamla videon tills den nya är klar, sedan byts den."),
        callout(), Color::sSecondary(), formBox);
    m_publishedHint->setObjectName(QStringLiteral("publishedHint"));
    m_form->addRow(m_publishedHint);
    m_titleField = new QLineEdit(formBox);
    m_titleField->setObjectName(QStringLiteral("titleField"));
    m_form->addRow(tr("Lektionens titel"), m_titleField);
    destination->addWidget(formBox);

    m_subtitleHint = ThemeText::paragraph(QString(), callout(), Color::sSecondary(), m_destinationState);
    m_subtitleHint->setObjectName(QStringLiteral("subtitleHint"));
    destination->addWidget(m_subtitleHint);
    destination->addWidget(ThemeText::paragraph(tr("Filmen skapas först med dina slides som de ser ut nu."), callout(),
        Color::sSecondary(), m_destinationState));
    m_busyNotice = ThemeText::paragraph(tr("En annan publicering pågår. Du kan skicka när den är klar."), callout(),
        Color::sErrorText(), m_destinationState);
    m_busyNotice->setObjectName(QStringLiteral("busyNotice"));
    destination->addWidget(m_busyNotice);
    QHBoxLayout* row = buttonRow(destination);
    auto* cancel = new QPushButton(tr("Avbryt"), m_destinationState);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    row->addStretch();
    m_send = prominent(tr("Skapa lektionen"), m_destinationState);
    m_send->setObjectName(QStringLiteral("sendButton"));
    connect(m_send, &QAbstractButton::clicked, this, &PublishSheet::send);
    row->addWidget(m_send);
    m_formStates->addWidget(m_destinationState);

    // These signals also fire when code fills the boxes, not just when the user picks; the choose
    // methods therefore return early while m_filling is set.
    connect(m_workspaceBox, &QComboBox::currentIndexChanged, this, &PublishSheet::chooseWorkspace);
    connect(m_courseBox, &QComboBox::currentIndexChanged, this, &PublishSheet::chooseCourse);
    connect(m_moduleBox, &QComboBox::currentIndexChanged, this, &PublishSheet::chooseModule);
    connect(m_lessonBox, &QComboBox::currentIndexChanged, this, &PublishSheet::chooseLesson);
    // One connection covers both options, since choosing either one toggles this button. The guard
    // ignores the toggles that refresh() causes itself.
    connect(m_replaceVideo, &QRadioButton::toggled, this, [this](bool on) {
        if (m_filling)
            return;
        m_replace = on;
        refresh();
    });
    // textEdited fires for typing but not for setText(), so refresh() can write the field without
    // coming back here.
    connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_newTitle = text;
        refresh();
    });
    m_faces->addWidget(m_formFace);
}

void PublishSheet::buildProgressFace()
{
    m_progressFace = column(m_faces);
    m_progressFace->setObjectName(QStringLiteral("progressFace"));
    auto* layout = static_cast<QVBoxLayout*>(m_progressFace->layout());
    m_destinationLine = ThemeText::paragraph(QString(), callout(), Color::sSecondary(), m_progressFace);
    m_destinationLine->setObjectName(QStringLiteral("destinationLine"));
    layout->addWidget(m_destinationLine);
    m_progressBar = new QProgressBar(m_progressFace);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // The bar counts thousandths: refresh() shows a fraction of 0.4567 as 457.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    layout->addWidget(m_progressBar);
    m_progressSpinner = new BusyIndicator(m_progressFace);
    layout->addWidget(m_progressSpinner);
    m_statusLine = ThemeText::paragraph(QString(), body(), Color::sText(), m_progressFace);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    layout->addWidget(m_statusLine);
    m_progressHint
        = ThemeText::paragraph(tr("Du kan stänga rutan. Sändningen fortsätter, och du kan sluta när som helst."),
            callout(), Color::sSecondary(), m_progressFace);
    layout->addWidget(m_progressHint);
    QHBoxLayout* row = buttonRow(layout);
    m_progressLeft = new QPushButton(m_progressFace);
    m_progressLeft->setObjectName(QStringLiteral("progressLeftButton"));
    // One button with two roles, decided at the click from the job as it is then. While the job
    // runs it cancels it; afterwards it clears the job and keeps the sheet open, which leads back
    // to the form for another try. refresh() sets the matching labels.
    connect(m_progressLeft, &QPushButton::clicked, this, [this] {
        const auto& job = m_publishing.job();
        if (job && !job->finished)
            m_publishing.cancel();
        else
            finishJob(false);
    });
    row->addWidget(m_progressLeft);
    row->addStretch();
    m_progressRight = prominent(tr("Klar"), m_progressFace);
    m_progressRight->setObjectName(QStringLiteral("progressRightButton"));
    connect(m_progressRight, &QAbstractButton::clicked, this, [this] { finishJob(true); });
    row->addWidget(m_progressRight);
    m_faces->addWidget(m_progressFace);
}

// --- State ------------------------------------------------------------------------------------

PublishSheet::Face PublishSheet::face() const
{
    // The order of the tests is the priority. A job of this talk comes first, so its progress
    // stays visible even when the account is no longer signed in. Loading comes before the error,
    // so a repeated workspace load shows the spinner and not the old message.
    if (jobOfThisTalk())
        return Face::Progress;
    if (m_publishing.account().state().kind() != AccountKind::SignedIn)
        return Face::SignIn;
    if (m_loading)
        return Face::Loading;
    if (m_loadError)
        return Face::LoadError;
    if (m_workspaces.isEmpty())
        return Face::NoWorkspace;
    return Face::Destinations;
}

bool PublishSheet::jobOfThisTalk() const
{
    const auto& job = m_publishing.job();
    // A finished job still counts until finishJob() clears it, which keeps its result on screen.
    return job && job->talkID == m_talk.id;
}

const CorvaneCourse* PublishSheet::course() const
{
    // The chosen id is looked up anew at each call, so an id that is not in the current answer
    // gives null. The pointer leads into m_destinations and must not be kept across a wait or a
    // new answer.
    if (!m_destinations)
        return nullptr;
    const int index = indexOf(m_destinations->courses, m_courseID);
    return index < 0 ? nullptr : &m_destinations->courses.at(index);
}

const CorvaneCourseModule* PublishSheet::module() const
{
    // Builds on course(), as lesson() builds on this: without a course there is no module, and
    // without a module no lesson, whatever ids are still stored.
    const CorvaneCourse* chosen = course();
    if (!chosen)
        return nullptr;
    const int index = indexOf(chosen->modules, m_moduleID);
    return index < 0 ? nullptr : &chosen->modules.at(index);
}

const CorvaneVideoLesson* PublishSheet::lesson() const
{
    const CorvaneCourseModule* chosen = module();
    if (!chosen)
        return nullptr;
    const int index = indexOf(chosen->videoLessons, m_lessonID);
    return index < 0 ? nullptr : &chosen->videoLessons.at(index);
}

bool PublishSheet::subtitlesFromScript() const
{
    // One slide of another kind is enough for false. A talk without slides gives true.
    for (const Slide& slide : m_talk.slides) {
        if (slide.prompt.kind() != SlidePrompt::Case::Script)
            return false;
    }
    return true;
}

bool PublishSheet::canSend() const
{
    // Workspace, course and module are needed in both modes; replacing a video also needs a
    // lesson, a new lesson needs a title instead.
    if (!m_workspaceID || !course() || !module())
        return false;
    if (m_replace)
        return lesson() != nullptr;
    // A title of nothing but blanks or line breaks is no title.
    return !m_newTitle.trimmed().isEmpty();
}

// Gathers the choices without judging them complete: in replace mode the lesson may still be
// absent, so send() asks canSend() as well. The names are copied along with the ids so that the
// progress face can show the path from the job alone.
std::optional<VelmoraPublishing::Target> PublishSheet::chosenTarget() const
{
    const CorvaneCourse* chosenCourse = course();
    const CorvaneCourseModule* chosenModule = module();
    if (!m_workspaceID || !chosenCourse || !chosenModule)
        return std::nullopt;
    Target target;
    target.workspaceID = *m_workspaceID;
    const int workspace = indexOf(m_workspaces, m_workspaceID);
    target.workspaceName = workspace < 0 ? QString() : m_workspaces.at(workspace).name;
    target.productID = chosenCourse->id;
    target.courseTitle = titleOf(chosenCourse->title);
    target.moduleID = chosenModule->id;
    target.moduleTitle = titleOf(chosenModule->title);
    // The lesson id carries the mode: loadDestinations() takes a remembered target with one as
    // replacing a video.
    if (m_replace) {
        const CorvaneVideoLesson* chosenLesson = lesson();
        target.lessonID = chosenLesson ? std::optional(chosenLesson->id) : std::nullopt;
        target.lessonTitle = chosenLesson ? titleOf(chosenLesson->title) : QString();
    } else {
        target.lessonTitle = m_newTitle;
    }
    return target;
}

// --- Loads ------------------------------------------------------------------------------------

QCoro::Task<> PublishSheet::loadWorkspaces()
{
    if (m_publishing.account().state().kind() != AccountKind::SignedIn || !m_workspaces.isEmpty() || m_loading)
        co_return;
    // The sheet may be deleted while the answer is awaited. This pointer then becomes null, and no
    // member may be touched after a wait before it has been tested.
    const QPointer<PublishSheet> self(this);
    // Set before the first wait, so that a second call from the account's signal or from
    // signInAndLoad() ends at the guard above.
    m_loading = true;
    refresh();
    QCoro::Task<CorvaneOutcome<QList<CorvaneWorkspace>>> asking = m_publishing.account().workspaces();
    const CorvaneOutcome<QList<CorvaneWorkspace>> found = co_await std::move(asking);
    if (!self)
        co_return;
    if (!found) {
        m_loadError = found.failure().kind.description();
        m_loading = false;
        refresh();
        co_return;
    }
    m_workspaces = found.value();
    const std::optional<Target> remembered = m_publishing.target(m_talk.id);
    // A remembered workspace the account no longer has gives -1, and the first one is chosen
    // instead.
    const int preferred = remembered ? indexOf(m_workspaces, remembered->workspaceID) : -1;
    m_workspaceID = preferred >= 0 ? std::optional(m_workspaces.at(preferred).id) : firstID(m_workspaces);
    m_newTitle = m_talk.title;
    // m_loading stays true during this second load, so the face shows one unbroken loading state.
    // If it fails, the error appears once the flag is dropped below.
    QCoro::Task<> destinations = loadDestinations(remembered);
    co_await std::move(destinations);
    // Tested again because the sheet may also have gone during the second wait.
    if (!self)
        co_return;
    m_loading = false;
    // loadDestinations() returns before filling the pickers when it has no workspace or its
    // request failed, so they are brought up to date here in each case.
    fillPickers();
    refresh();
}

QCoro::Task<> PublishSheet::loadDestinations(std::optional<VelmoraPublishing::Target> preferring)
{
    if (!m_workspaceID)
        co_return;
    const QPointer<PublishSheet> self(this);
    // The answer belongs to this workspace; it is dropped when another has been chosen since.
    const QUuid workspaceID = *m_workspaceID;
    QCoro::Task<CorvaneOutcome<CorvaneDestinations>> asking = m_publishing.account().destinations(workspaceID);
    const CorvaneOutcome<CorvaneDestinations> found = co_await std::move(asking);
    if (!self)
        co_return;
    if (m_workspaceID != workspaceID) {
        // The second argument tells whether the answer was used: false for one that came too late,
        // true for one acted on, a failure included.
        emit destinationsAnswered(workspaceID, false);
        co_return;
    }
    if (!found) {
        m_loadError = found.failure().kind.description();
        // Kept for retry(), which would otherwise lose the remembered course, module and lesson
        // and fall back to the first ones.
        m_failedPreference = preferring;
        refresh();
        emit destinationsAnswered(workspaceID, true);
        co_return;
    }
    m_destinations = found.value();
    const QList<CorvaneCourse>& courses = m_destinations->courses;
    // The remembered course if it still exists, else the first, else none; the module below
    // follows the same steps. With courses A and B and a remembered B the index is 1; if B is gone
    // it is 0.
    int courseIndex = preferring ? indexOf(courses, preferring->productID) : -1;
    if (courseIndex < 0 && !courses.isEmpty())
        courseIndex = 0;
    m_courseID = courseIndex < 0 ? std::nullopt : std::optional(courses.at(courseIndex).id);
    // Points into m_destinations, which is not replaced before the last use, as there is no wait
    // in between.
    const CorvaneCourseModule* foundModule = nullptr;
    if (courseIndex >= 0) {
        const QList<CorvaneCourseModule>& modules = courses.at(courseIndex).modules;
        int moduleIndex = preferring ? indexOf(modules, preferring->moduleID) : -1;
        if (moduleIndex < 0 && !modules.isEmpty())
            moduleIndex = 0;
        foundModule = moduleIndex < 0 ? nullptr : &modules.at(moduleIndex);
    }
    m_moduleID = foundModule ? std::optional(foundModule->id) : std::nullopt;
    const int remembered = foundModule && preferring && preferring->lessonID
        ? indexOf(foundModule->videoLessons, preferring->lessonID)
        : -1;
    // A remembered lesson that is still there switches the sheet to replacing its video. Otherwise
    // the mode is left as it was, and the module's first lesson is preselected in case the user
    // turns to replacing.
    if (remembered >= 0) {
        m_replace = true;
        m_lessonID = foundModule->videoLessons.at(remembered).id;
    } else {
        m_lessonID = foundModule ? firstID(foundModule->videoLessons) : std::nullopt;
    }
    m_loadError.reset();
    m_failedPreference.reset();
    fillPickers();
    refresh();
    emit destinationsAnswered(workspaceID, true);
}

QCoro::Task<> PublishSheet::signInAndLoad()
{
    const QPointer<PublishSheet> self(this);
    QCoro::Task<> signingIn = m_publishing.signIn();
    co_await std::move(signingIn);
    if (!self)
        co_return;
    // Needs no test of the sign-in's outcome: loadWorkspaces() does nothing unless the account is
    // signed in, and a failure shows through the account's state.
    QCoro::Task<> loading = loadWorkspaces();
    co_await std::move(loading);
}

void PublishSheet::retry()
{
    // A failed workspace load leaves no workspaces, and runs whole again; a failed destinations
    // load runs again for the chosen workspace.
    if (m_workspaces.isEmpty()) {
        detach(loadWorkspaces(), this);
        return;
    }
    detach(loadDestinations(m_failedPreference), this);
}

// --- Choices ----------------------------------------------------------------------------------

void PublishSheet::chooseWorkspace(int index)
{
    if (m_filling || index < 0 || index >= m_workspaces.size())
        return;
    const QUuid chosen = m_workspaces.at(index).id;
    // Picking the workspace already chosen must not start another load and lose the course and
    // module picked since.
    if (m_workspaceID == chosen)
        return;
    m_workspaceID = chosen;
    // Without a preference the new workspace starts at its first course and module.
    detach(loadDestinations(std::nullopt), this);
    refresh();
}

void PublishSheet::chooseCourse(int index)
{
    if (m_filling || !m_destinations || index < 0 || index >= m_destinations->courses.size())
        return;
    const CorvaneCourse& chosen = m_destinations->courses.at(index);
    if (m_courseID == chosen.id)
        return;
    // The course id must be set first, because chooseModule() finds the module list through
    // course().
    m_courseID = chosen.id;
    m_moduleID = firstID(chosen.modules);
    // Called for its lesson rule. Index 0 confirms the module just set; -1, for a course without
    // modules, changes no module and leads to the lesson being cleared.
    chooseModule(m_moduleID ? 0 : -1);
    fillPickers();
    refresh();
}

void PublishSheet::chooseModule(int index)
{
    const CorvaneCourse* chosenCourse = course();
    if (m_filling || !chosenCourse)
        return;
    // An index outside the list keeps the module id as it is, and the lesson is still checked
    // against it below.
    if (index >= 0 && index < chosenCourse->modules.size())
        m_moduleID = chosenCourse->modules.at(index).id;
    // The chosen lesson stays only when it belongs to this module.
    const CorvaneCourseModule* chosenModule = module();
    if (!chosenModule)
        m_lessonID.reset();
    else if (indexOf(chosenModule->videoLessons, m_lessonID) < 0)
        m_lessonID = firstID(chosenModule->videoLessons);
    fillPickers();
    refresh();
}

void PublishSheet::chooseLesson(int index)
{
    const CorvaneCourseModule* chosenModule = module();
    if (m_filling || !chosenModule || index < 0 || index >= chosenModule->videoLessons.size())
        return;
    m_lessonID = chosenModule->videoLessons.at(index).id;
    // Nothing depends on the lesson in the other pickers, so a redraw is enough; it updates the
    // hint about published lessons.
    refresh();
}

void PublishSheet::send()
{
    const std::optional<Target> target = chosenTarget();
    // Both are asked: a target can exist without a lesson or a title, which canSend() refuses.
    if (!target || !canSend())
        return;
    // Another publication keeps the uploader: nothing starts and the talk keeps its target.
    if (m_publishing.isPublishing()) {
        // Redraws so that the notice and the disabled button show the other job.
        refresh();
        return;
    }
    // The target is stored before the sending starts, so the next sheet for this talk proposes the
    // same place however the sending ends.
    m_publishing.remember(*target, m_talk.id);
    m_publishing.publish(m_talk, m_take, *target);
}

void PublishSheet::finishJob(bool close)
{
    // Clearing comes before closing. When the sheet stays open, face() no longer finds a job of
    // this talk and goes back to the form or the sign-in.
    m_publishing.clearJob();
    if (close)
        accept();
}

// --- Drawing ----------------------------------------------------------------------------------

void PublishSheet::fillPickers()
{
    // Clearing and filling a box changes its current index and would make the choose methods
    // overwrite the stored ids. The flag is a plain bool, so calling refresh() in here, which also
    // resets it, would end the protection too early.
    m_filling = true;
    m_workspaceBox->clear();
    // Items are added in list order, without gaps, because the choose methods use the box's index
    // directly as the index in the list.
    for (const CorvaneWorkspace& workspace : std::as_const(m_workspaces))
        m_workspaceBox->addItem(workspace.name, workspace.id);
    m_workspaceBox->setCurrentIndex(indexOf(m_workspaces, m_workspaceID));

    m_courseBox->clear();
    const QList<CorvaneCourse> courses = m_destinations ? m_destinations->courses : QList<CorvaneCourse>();
    for (const CorvaneCourse& each : courses)
        m_courseBox->addItem(titleOf(each.title) + (each.published ? QString() : tr(" (utkast)")), each.id);
    // An id that is not in the list gives -1, which leaves the box without a selection.
    m_courseBox->setCurrentIndex(indexOf(courses, m_courseID));

    m_moduleBox->clear();
    const CorvaneCourse* chosenCourse = course();
    // Without a course the box stays empty after the clear above.
    if (chosenCourse) {
        for (const CorvaneCourseModule& each : chosenCourse->modules)
            m_moduleBox->addItem(titleOf(each.title), each.id);
        m_moduleBox->setCurrentIndex(indexOf(chosenCourse->modules, m_moduleID));
    }

    m_lessonBox->clear();
    const CorvaneCourseModule* chosenModule = module();
    if (chosenModule) {
        for (const CorvaneVideoLesson& each : chosenModule->videoLessons)
            m_lessonBox->addItem(titleOf(each.title) + (each.published ? tr(" · publicerad") : QString()), each.id);
        m_lessonBox->setCurrentIndex(indexOf(chosenModule->videoLessons, m_lessonID));
    }
    m_filling = false;
}

// Redraws everything from the current state and changes none of the choices, so it can be called
// after any change. Contents and visibility come first, since the height measured at the end
// depends on them.
void PublishSheet::refresh()
{
    const Face shown = face();
    const CorvaneAccountState& state = m_publishing.account().state();

    // Sign-in face.
    const bool signingIn = state.kind() == AccountKind::SigningIn;
    m_signInError->setText(state.kind() == AccountKind::Error ? state.errorText() : QString());
    m_signInError->setVisible(state.kind() == AccountKind::Error);
    m_signInSpinner->setVisible(signingIn);
    m_cancelSignIn->setVisible(signingIn);
    m_signIn->setVisible(!signingIn);

    // Form face.
    switch (shown) {
    case Face::Loading:
        m_formStates->setCurrentWidget(m_loadingState);
        break;
    case Face::LoadError:
        m_loadErrorText->setText(m_loadError.value_or(QString()));
        m_formStates->setCurrentWidget(m_errorState);
        break;
    case Face::NoWorkspace:
        m_formStates->setCurrentWidget(m_emptyState);
        break;
    // Also reached for the sign-in and progress faces, where this page lies hidden behind another
    // one.
    default:
        m_formStates->setCurrentWidget(m_destinationState);
        break;
    }
    // With a single workspace there is nothing to choose, so the row appears from two upwards.
    m_form->setRowVisible(m_workspaceBox, m_workspaces.size() >= 2);
    // Setting the options emits toggled; without the flag that would call refresh() again from
    // inside itself.
    m_filling = true;
    m_newLesson->setChecked(!m_replace);
    m_replaceVideo->setChecked(m_replace);
    m_filling = false;
    m_form->setRowVisible(m_lessonBox, m_replace);
    const CorvaneVideoLesson* chosenLesson = lesson();
    m_form->setRowVisible(m_publishedHint, m_replace && chosenLesson && chosenLesson->published);
    m_form->setRowVisible(m_titleField, !m_replace);
    // Writing the same text again would move the cursor to the end at each keystroke, since typing
    // itself leads here.
    if (m_titleField->text() != m_newTitle)
        m_titleField->setText(m_newTitle);
    m_subtitleHint->setText(subtitlesFromScript()
            ? tr("Undertexter: från ditt manus, med rätt stavning.")
            : tr("Undertexter: Corvane skapar dem (vissa slides har stödord eller inget manus)."));
    // A job of this talk is shown on the progress face; the notice is for a job that belongs to
    // another talk.
    const bool otherJob = m_publishing.isPublishing() && !jobOfThisTalk();
    m_busyNotice->setVisible(otherJob);
    m_send->setText(m_replace ? tr("Byt video") : tr("Skapa lektionen"));
    // Any running publication blocks sending, also when the choices are complete.
    m_send->setEnabled(canSend() && !m_publishing.isPublishing());
    m_send->updateGeometry();

    // Progress face.
    if (const auto& job = m_publishing.job(); job && shown == Face::Progress) {
        // A target without a lesson title falls back to the talk's own title.
        const QString lessonTitle = job->target.lessonTitle.isEmpty() ? job->talkTitle : job->target.lessonTitle;
        m_destinationLine->setText(job->target.courseTitle + QStringLiteral(" › ") + job->target.moduleTitle
            + QStringLiteral(" › ") + lessonTitle);
        // While the job runs, either the bar or the spinner shows: the bar when a fraction is
        // known, the spinner when not. Once it has finished, both are hidden.
        m_progressBar->setVisible(!job->finished && job->fraction.has_value());
        m_progressBar->setValue(job->fraction ? int(std::lround(*job->fraction * 1000)) : 0);
        m_progressSpinner->setVisible(!job->finished && !job->fraction);
        m_statusLine->setText(job->status);
        m_statusLine->setColor(job->failed ? Color::sErrorText() : Color::sText());
        m_progressHint->setVisible(!job->finished);
        // These labels must match what the left button's click does for a running and a finished
        // job.
        if (job->finished) {
            m_progressLeft->setText(job->failed ? tr("Försök igen") : tr("Skicka igen"));
            m_progressRight->setText(tr("Klar"));
        } else {
            m_progressLeft->setText(tr("Avbryt sändningen"));
            m_progressRight->setText(tr("Stäng"));
        }
        m_progressRight->updateGeometry();
    }

    switch (shown) {
    case Face::Progress:
        m_faces->setCurrentWidget(m_progressFace);
        break;
    case Face::SignIn:
        m_faces->setCurrentWidget(m_signInFace);
        break;
    default:
        m_faces->setCurrentWidget(m_formFace);
        break;
    }
    // The sheet's height follows the face on screen, its wrapped texts at the sheet's width.
    const auto heightAtWidth = [](QWidget* page) {
        QLayout* pageLayout = page->layout();
        const int width = sheetWidth - 2 * margin;
        return pageLayout && pageLayout->hasHeightForWidth() ? pageLayout->totalHeightForWidth(width)
                                                             : page->sizeHint().height();
    };
    // A stacked widget asks for room for its largest page, so each height is fixed to the current
    // one. The inner stack comes first, because the form face's height includes it.
    m_formStates->setFixedHeight(heightAtWidth(m_formStates->currentWidget()));
    m_faces->setFixedHeight(heightAtWidth(m_faces->currentWidget()));
    // The new heights must be taken into the layout before adjustSize() reads its size hint.
    layout()->activate();
    adjustSize();
}

} // namespace velmora
