/*
 * Joins the script sidebar, the workspace and the tab picker to the application model. Signals
 * from the model choose between workspace and empty state and open, update or close the alert box.
 * A tab change from the picker or the workspace goes through setTab, which keeps the two in step.
 * The file panel passes its chosen files to the import callback in the options. During
 * construction the children are built and connected first, and the first state is shown last.
 */
#include "app/mainwindow/MainWindow.h"

#include "app/mainwindow/EditorPane.h"
#include "app/mainwindow/ScriptSidebar.h"
#include "app/shell/AppModel.h"
#include "app/theme/Color.h"
#include "app/theme/EmptyStateView.h"
#include "app/theme/SegmentedPicker.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>

namespace velmora {

namespace {

constexpr int initialWidth = 1100;
constexpr int initialHeight = 760;

} // namespace

// Members are initialised in the order the header declares them: the options must come before the
// workspace that reads them, and the splitter and stack before the children they are passed to.
MainWindow::MainWindow(AppModel& app, Options options, QWidget* parent)
    : QMainWindow(parent)
    , m_app(app)
    , m_options(std::move(options))
    , m_splitter(new QSplitter(Qt::Horizontal, this))
    , m_sidebar(new ScriptSidebar(app, m_splitter))
    , m_detail(new QStackedWidget(m_splitter))
    , m_workspace(new ScriptWorkspace(app, m_options.rigScreens, m_options.faces, m_detail))
    , m_empty(new EmptyStateView(QStringLiteral("text.aligncenter"), tr("Inga manus än"),
          tr("Skapa ett nytt manus eller importera en textfil."), m_detail))
    , m_toolbar(new QToolBar(this))
    , m_picker(nullptr)
{
    setWindowTitle(tr("Velmora"));
    resize(initialWidth, initialHeight);
    // Without a studio screen the argument is ignored and the window starts on the editor.
    if (m_options.arguments.contains(QStringLiteral("--studio")) && m_options.faces.contains(WorkspaceTab::Studio))
        m_tab = WorkspaceTab::Studio;

    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    // With stretch 0 against 1, a wider window gives its extra width to the detail side and the
    // sidebar keeps its own.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({ ScriptSidebar::idealWidth, initialWidth - ScriptSidebar::idealWidth });
    setCentralWidget(m_splitter);
    m_detail->addWidget(m_workspace);
    m_detail->addWidget(m_empty);
    connect(m_empty->setAction(tr("Nytt manus")), &QAbstractButton::clicked, &m_app, &AppModel::newScript);

    QStringList labels;
    for (WorkspaceTab tab : tabs())
        labels << label(tab);
    m_picker = new SegmentedPicker(labels, m_toolbar);
    m_picker->setObjectName(QStringLiteral("workspaceTabs"));
    m_toolbar->setObjectName(QStringLiteral("windowToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // Keeps the toolbar out of the main window's context menu, where it could otherwise be hidden
    // against showDetail's choice.
    m_toolbar->toggleViewAction()->setVisible(false);
    // Two expanding spacers share the free width equally and so centre the picker.
    auto* before = new QWidget(m_toolbar);
    before->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* after = new QWidget(m_toolbar);
    after->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(before);
    m_toolbar->addWidget(m_picker);
    m_toolbar->addWidget(after);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    connect(m_picker, &ChoicePicker::activated, this, [this](int index) { setTab(tabs().value(index)); });
    connect(m_workspace, &ScriptWorkspace::tabRequested, this, &MainWindow::setTab);
    // Set directly because m_tab already holds this value, and setTab would return without telling
    // the workspace or the picker.
    m_workspace->setTab(m_tab);
    m_picker->setCurrentIndex(int(tabs().indexOf(m_tab)));

    m_sidebar->setImportAvailable(bool(m_options.importFile));
    connect(m_sidebar, &ScriptSidebar::importRequested, this, &MainWindow::openImporter);

    connect(&m_app, &AppModel::selectedIDChanged, this, &MainWindow::showDetail);
    connect(&m_app, &AppModel::scriptsChanged, this, &MainWindow::showDetail);
    connect(&m_app, &AppModel::activeAlertChanged, this, &MainWindow::showAlert);
    applyTint();
    showDetail();
    showAlert();
}

// Picker labels, activated indexes and setTab's indexOf all rely on this one order. With only a
// studio screen given, the result is Manus and Studio; with none, Manus alone, and showDetail then
// hides the toolbar.
QList<WorkspaceTab> MainWindow::tabs() const
{
    QList<WorkspaceTab> offered;
    for (const auto& tab : CaseNames<WorkspaceTab>::cases().all()) {
        if (tab == WorkspaceTab::Manus || m_options.faces.contains(tab))
            offered << tab;
    }
    return offered;
}

void MainWindow::setTab(WorkspaceTab tab)
{
    if (m_tab == tab)
        return;
    // Stored before the picker and workspace are told, so a call coming back from them with the
    // same tab stops at the check above.
    m_tab = tab;
    m_picker->setCurrentIndex(int(tabs().indexOf(tab)));
    m_workspace->setTab(tab);
    // The studio screen manages the panel itself; every other screen leaves it closed.
    if (tab != WorkspaceTab::Studio)
        m_app.hideOverlayPanel();
}

void MainWindow::showDetail()
{
    // Runs on script changes as well as selection changes, since either can alter whether a
    // selected script exists.
    const bool selected = m_app.selectedScript().has_value();
    m_detail->setCurrentWidget(selected ? static_cast<QWidget*>(m_workspace) : m_empty);
    // The picker stands in the toolbar while a script is selected and there is more than the
    // editor to pick.
    m_toolbar->setVisible(selected && tabs().size() > 1);
}

void MainWindow::openImporter()
{
    // Allows one panel at a time. The panel deletes itself on closing, which empties the guarded
    // pointer and lets the next request through.
    if (!m_options.importFile || m_importer)
        return;
    auto* panel = new QFileDialog(this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setNameFilters({ tr("Text (*.txt *.text *.md *.markdown *.docx *.doc)"), tr("Alla filer (*)") });
    connect(panel, &QFileDialog::urlsSelected, this, &MainWindow::importChosen);
    m_importer = panel;
    panel->open();
}

void MainWindow::importChosen(const QList<QUrl>& files)
{
    // This can be called without the panel, and calling an empty std::function would throw.
    if (!m_options.importFile)
        return;
    for (const QUrl& file : files)
        m_options.importFile(file);
}

void MainWindow::showAlert()
{
    const std::optional<AppModel::UserAlert>& alert = m_app.activeAlert();
    if (!alert) {
        // Cleared by the model: the box goes without writing anything back.
        if (m_alert) {
            QMessageBox* box = m_alert;
            // The pointer is emptied and the connection cut before close(), which emits finished;
            // the handler would otherwise clear the model's alert again. With the handler gone,
            // the box has to be deleted here.
            m_alert = nullptr;
            box->disconnect(this);
            box->close();
            box->deleteLater();
        }
        return;
    }
    // An alert that arrives while a box is up reuses it and only replaces its texts.
    if (!m_alert) {
        auto* box = new QMessageBox(this);
        box->setObjectName(QStringLiteral("alert"));
        // Characters such as "<" in the title appear as they are and are not read as rich text.
        box->setTextFormat(Qt::PlainText);
        box->setIcon(QMessageBox::Warning);
        box->setWindowModality(Qt::WindowModal);
        box->addButton(tr("OK"), QMessageBox::RejectRole);
        connect(box, &QDialog::finished, this, [this, box] {
            if (m_alert != box)
                return;
            // Emptied before the model is told, so if that leads straight back to showAlert, it
            // finds no old box to close or reuse.
            m_alert = nullptr;
            box->deleteLater();
            // Any dismissal clears the model's alert, so the next one can show.
            m_app.setActiveAlert(std::nullopt);
        });
        m_alert = box;
    }
    // The model has put its texts in the user's language already.
    m_alert->setWindowTitle(alert->title);
    // macOS does not show a message box's window title, so there the title is seen only as this
    // text.
    m_alert->setText(alert->title);
    m_alert->setInformativeText(alert->message);
    m_alert->open();
}

void MainWindow::applyTint()
{
    // Amber is the accent of every control in the window.
    QPalette palette = this->palette();
    const QColor amber = Color::sAmber().resolved(appearanceOf(palette));
    // setPalette sends another PaletteChange, which calls this method again; the comparison ends
    // that loop.
    if (palette.color(QPalette::Highlight) == amber)
        return;
    palette.setColor(QPalette::Highlight, amber);
    setPalette(palette);
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyTint();
    QMainWindow::changeEvent(event);
}

} // namespace velmora
