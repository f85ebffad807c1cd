/*
 * Builds the talks window once and then keeps it in step with the library, which holds the talks,
 * the selection and the import error. Clicks, toolbar actions and menus change the library or the
 * tab; the library's change signals, or setTab, then lead to refresh(), which decides whether the
 * editor, the stage or the empty state fills the detail pane. Import failures take a separate
 * path: the library stores the message, showImportError() shows it, and dismissing the alert
 * clears it there again. The faces are held by guarded pointers, so deleting one also empties its
 * member.
 */
#include "app/talks/TalkWindow.h"

#include "app/talks/TalkEditorView.h"
#include "app/talks/TalkLibrary.h"
#include "app/talks/TalkListModel.h"
#include "app/talks/TalkRowDelegate.h"
#include "app/theme/BackgroundFill.h"
#include "app/theme/Color.h"
#include "app/theme/EmptyStateView.h"
#include "app/theme/SegmentedPicker.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeIcon.h"

#include "PrompterCore/stores/TalkStore.h"
#include "platform/concurrency/Detach.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace velmora {

namespace {

constexpr int initialWidth = 1180;
constexpr int initialHeight = 760;
constexpr int sidebarMinimum = 210;
constexpr int sidebarIdeal = 248;

// Draws the symbol at device resolution: with a ratio of 2 the image is 36 pixels wide, and
// setting that ratio on it makes it count as 18 logical pixels.
QIcon symbolIcon(const QString& name, const QWidget& widget)
{
    const qreal ratio = widget.devicePixelRatioF();
    QImage image = ThemeIcon::image(name, qRound(18 * ratio), Color::sText().resolved(widget));
    image.setDevicePixelRatio(ratio);
    return QIcon(QPixmap::fromImage(image));
}

// A window title shows "[*]" only when it is doubled; every other text is shown as it is.
QString plainWindowTitle(QString title)
{
    return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

} // namespace

// `m_tab` is read from `m_options`, not from the moved-from parameter, so `m_options` must stay
// declared before `m_tab` in the class.
TalkWindow::TalkWindow(TalkLibrary& library, Clock& clock, Options options, QWidget* parent)
    : QMainWindow(parent)
    , m_library(library)
    , m_clock(clock)
    , m_options(std::move(options))
    , m_tab(m_options.tab)
{
    setObjectName(QStringLiteral("talks"));
    setMinimumSize(980, 600);
    resize(initialWidth, initialHeight);
    // From here on `chooseFiles` can be called, which importChosen() relies on; `stage` and
    // `decorate` may stay empty and are tested where they are used.
    if (!m_options.chooseFiles)
        m_options.chooseFiles = &TalkWindow::chooseImportFiles;

    auto* content = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, content);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(1);
    contentLayout->addWidget(splitter);

    auto* sidebar = new QWidget(splitter);
    sidebar->setMinimumWidth(sidebarMinimum);
    BackgroundFill::apply(*sidebar, Color::sRail());
    auto* sidebarColumn = new QVBoxLayout(sidebar);
    sidebarColumn->setContentsMargins(0, 0, 0, 0);
    sidebarColumn->setSpacing(0);
    auto* heading = new QLabel(tr("Föredrag"), sidebar);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(ThemeFont::system(15, QFont::DemiBold));
    heading->setContentsMargins(16, 8, 16, 8);
    {
        QPalette palette = heading->palette();
        palette.setColor(QPalette::WindowText, Color::sSecondary().resolved(*heading));
        heading->setPalette(palette);
    }
    sidebarColumn->addWidget(heading);
    m_listModel = new TalkListModel(m_library, this);
    m_list = new QListView(sidebar);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new TalkRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // The view keeps no selection of its own; a click goes straight to the library, the one place
    // that holds it.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    sidebarColumn->addWidget(m_list, 1);
    connect(m_list, &QListView::clicked, this,
        [this](const QModelIndex& index) { m_library.setSelectedID(index.data(TalkListModel::IdRole).toUuid()); });
    // popup() returns at once, so the menu has to outlive this handler; rowMenu() keeps it as a
    // child of the window. A click below the last row gives an invalid index and no menu.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_list->indexAt(at);
        if (QMenu* menu = index.isValid() ? rowMenu(index.row()) : nullptr)
            menu->popup(m_list->viewport()->mapToGlobal(at));
    });

    m_detail = new QWidget(splitter);
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_empty = new EmptyStateView(QStringLiteral("rectangle.on.rectangle"), tr("Inga föredrag än"), QString(), m_detail);
    connect(m_empty->setAction(tr("Nytt föredrag")), &QAbstractButton::clicked, &m_library, &TalkLibrary::newTalk);
    m_detailLayout->addWidget(m_empty);

    splitter->addWidget(sidebar);
    splitter->addWidget(m_detail);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // Starts at 248 for the sidebar and 1180 - 248 = 932 for the detail. The stretch factors give
    // extra width to the detail alone.
    splitter->setSizes({ sidebarIdeal, initialWidth - sidebarIdeal });
    setCentralWidget(content);

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("talksToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // Keeps the toolbar out of the main window's own context menu, where it could otherwise be
    // switched off.
    toolbar->toggleViewAction()->setVisible(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_newTalk = toolbar->addAction(symbolIcon(QStringLiteral("plus"), *this), tr("Nytt föredrag"));
    connect(m_newTalk, &QAction::triggered, &m_library, &TalkLibrary::newTalk);
    m_import = toolbar->addAction(symbolIcon(QStringLiteral("square.and.arrow.down"), *this), tr("Importera"));
    m_import->setToolTip(tr("Importera Markdown, eller slides som PDF (från Keynote, PowerPoint eller Google Slides)"));
    connect(m_import, &QAction::triggered, this, &TalkWindow::importChosen);
    // Two expanding spacers, one on each side, centre the picker in the room left beside the
    // actions.
    auto* before = new QWidget(toolbar);
    before->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(before);
    QStringList labels;
    for (TalkTab tab : allCases<TalkTab>())
        labels << label(tab);
    m_tabPicker = new SegmentedPicker(labels, toolbar);
    m_tabPicker->setObjectName(QStringLiteral("talkTabs"));
    // The enum value serves as the picker index, so the enum and its table of cases must keep the
    // same order: Slides is 0, Record is 1.
    m_tabPicker->setCurrentIndex(int(m_tab));
    m_tabPickerAction = toolbar->addWidget(m_tabPicker);
    auto* after = new QWidget(toolbar);
    after->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(after);
    addToolBar(Qt::TopToolBarArea, toolbar);
    connect(m_tabPicker, &ChoicePicker::activated, this, [this](int index) {
        // The sign is tested before the cast, since -1 as a size_t would become a huge number.
        const auto& tabs = allCases<TalkTab>();
        if (index >= 0 && size_t(index) < tabs.size())
            setTab(tabs[size_t(index)]);
    });

    connect(&m_library, &TalkLibrary::talksChanged, this, &TalkWindow::refresh);
    connect(&m_library, &TalkLibrary::selectedIDChanged, this, &TalkWindow::refresh);
    connect(&m_library, &TalkLibrary::importErrorChanged, this, &TalkWindow::showImportError);
    // Runs when the sidebar and detail pane exist but before the first refresh(), so no editor or
    // stage has been made yet. It gets the central widget, which leaves the toolbar outside.
    if (m_options.decorate)
        m_options.decorate(*content);
    refresh();
    // Picks up an error the library already held before the signal was connected.
    showImportError();
}

// Left to the QWidget destructor, the faces would be deleted as children only after this class's
// own members were gone. Deleting a null pointer does nothing, so it doesn't matter which face is
// open.
TalkWindow::~TalkWindow()
{
    // The faces read the library through their own connections: they go first.
    delete m_editor;
    delete m_stage;
}

QStringList TalkWindow::chooseImportFiles(QWidget* parent)
{
    return QFileDialog::getOpenFileNames(parent, tr("Importera"), QString(),
        tr("Föredrag (*.pdf *.txt *.md *.markdown);;PDF (*.pdf);;Text (*.txt *.md *.markdown)"));
}

void TalkWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window gets a show event each time it is shown again; the flag limits loading to the
    // first.
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    // Reads the stored talks once and selects the first when none is selected.
    detach(m_library.load(), this);
}

void TalkWindow::setTab(TalkTab tab)
{
    if (m_tab == tab)
        return;
    // Set before the picker is touched, so a call back into setTab() with the same tab would end
    // at the check above.
    m_tab = tab;
    m_tabPicker->setCurrentIndex(int(tab));
    refresh();
}

TalkEditorView* TalkWindow::editor() const
{
    return m_editor;
}

EmptyStateView* TalkWindow::emptyState() const
{
    // Asks about visibility relative to the detail pane, so the answer is right even while the
    // window itself is hidden.
    return m_empty->isVisibleTo(m_detail) ? m_empty : nullptr;
}

// Brings the detail in line with the selected talk and the tab, and can be run at any time. Faces
// that no longer fit are deleted before new ones are made, so editor and stage never share the
// layout. The editor is given the library rather than a talk, so it stays when the selection moves
// from one talk to another.
void TalkWindow::refresh()
{
    const std::optional<Talk> talk = m_library.selectedTalk();
    setWindowTitle(talk ? plainWindowTitle(talk->title) : tr("Föredrag"));
    // A widget in a toolbar is shown and hidden through its action; the toolbar's layout overrides
    // a change made on the widget itself.
    m_tabPickerAction->setVisible(bool(talk));

    const bool editing = talk && m_tab == TalkTab::Slides;
    const bool staging = talk && m_tab == TalkTab::Record;
    if (!editing && m_editor)
        delete m_editor;
    // The stage belongs to one talk: another talk gets a new one.
    if (m_stage && (!staging || m_stageTalk != talk->id)) {
        delete m_stage;
        m_stageTalk.reset();
    }
    if (editing && !m_editor) {
        m_editor = new TalkEditorView(m_library, m_clock, m_detail);
        m_detailLayout->addWidget(m_editor);
    }
    if (staging && !m_stage) {
        // `staging` is true only with a talk selected, so `talk` can be read here without another
        // test.
        const QString assets = m_library.store().assetsDirectory(talk->id);
        m_stage = m_options.stage ? m_options.stage(talk->id, assets, m_detail) : new QWidget(m_detail);
        m_stageTalk = talk->id;
        m_detailLayout->addWidget(m_stage);
    }
    m_empty->setVisible(!talk);
    // A child created under a parent that is already visible starts hidden, hence the explicit
    // show(); on a face already shown it changes nothing.
    if (m_editor)
        m_editor->show();
    if (m_stage)
        m_stage->show();
}

QMenu* TalkWindow::rowMenu(int row)
{
    // With no talks, row 0 is already out of range and gives null.
    if (row < 0 || row >= m_library.talks().size())
        return nullptr;
    // Only one row menu exists at a time: asking for another deletes the previous one, so a
    // pointer returned earlier must not be kept.
    delete m_rowMenu;
    m_rowMenu = new QMenu(this);
    // A copy, not the row number: the list may change while the menu is open, and the action must
    // still remove the talk it was opened on.
    const Talk talk = m_library.talks()[row];
    // Deleted at once, without asking.
    m_rowMenu->addAction(tr("Radera"), this, [this, talk] { m_library.remove(talk); });
    return m_rowMenu;
}

void TalkWindow::importChosen()
{
    const QStringList paths = m_options.chooseFiles(this);
    if (!paths.isEmpty())
        detach(importFiles(paths), this);
}

// `paths` is taken by value so that the list lives in the coroutine and survives each suspension.
// Awaiting inside the loop keeps the files in order, the next starting only when the one before is
// done.
QCoro::Task<> TalkWindow::importFiles(QStringList paths)
{
    TalkLibrary& library = m_library;
    for (const QString& path : paths) {
        // A bad file sets the library's import error; the next file is still read.
        QCoro::Task<std::optional<Talk>> imported = library.importFile(path);
        co_await imported;
    }
}

void TalkWindow::showImportError()
{
    const std::optional<QString> error = m_library.importError();
    if (!error) {
        // The error was cleared, so an alert still open for it goes too.
        if (m_alert)
            m_alert->close();
        return;
    }
    if (!m_alert) {
        m_alert = new QMessageBox(this);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        m_alert->setTextFormat(Qt::PlainText);
        m_alert->setStandardButtons(QMessageBox::Ok);
        m_alert->setWindowModality(Qt::WindowModal);
        // However the alert is dismissed, the library's error is cleared with it. The handler
        // captures the library and not the window, and is disconnected if the library goes first.
        connect(m_alert, &QMessageBox::finished, &m_library,
            [library = &m_library] { library->setImportError(std::nullopt); });
    }
    // The latest failure is the one shown.
    m_alert->setText(*error);
    // Opens window-modal and returns at once, so an import under way goes on behind the alert.
    m_alert->open();
}

} // namespace velmora
