/*
 * Builds the talk editor's widgets and moves changes both ways between them and the library's
 * selected talk. Typed text, the title, the pickers and the thumbnails' camera menu each fetch the
 * selected talk afresh, change one part of that copy and pass it to write(). The library's signals
 * lead back to follow(), which refreshes the header and grid and reloads the text only when it
 * belongs to another talk or no longer describes this one. m_textSlides and m_loading keep that
 * round trip from parsing or writing the text again for changes that came from here.
 */
#include "app/talks/TalkEditorView.h"

#include "app/talks/CameraChoice.h"
#include "app/talks/SlideGridModel.h"
#include "app/talks/SlideThumbnailDelegate.h"
#include "app/talks/TalkFormat.h"
#include "app/talks/TalkLibrary.h"
#include "app/theme/BackgroundFill.h"
#include "app/theme/Color.h"
#include "app/theme/MenuPicker.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeIcon.h"
#include "app/theme/ThemeText.h"

#include "PrompterCore/documents/TalkMarkdown.h"
#include "PrompterCore/stores/TalkStore.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// The width of a thumbnail without its gap. A grid step is at least minimumCell + columnGap = 236
// pixels, the number layOutGrid() divides by.
constexpr int minimumCell = 220;
constexpr int columnGap = 16;
constexpr int rowGap = 18;
// The grid's padding beyond the half gap that every cell keeps around itself.
constexpr int gridPadding = 20 - columnGap / 2;

// The labels keep the order of allCases(), because a picker reports and shows a row only by index:
// the activated handler and showHeader() both use that index in the same array.
QStringList themeLabels()
{
    QStringList labels;
    for (SlideTheme theme : allCases<SlideTheme>())
        labels << TalkFormat::themeLabel(theme);
    return labels;
}

// In the order of CameraChoice::allCases(), under the same rule as the theme labels.
QStringList cameraLabels()
{
    QStringList labels;
    for (const CameraChoice& choice : CameraChoice::allCases())
        labels << choice.label();
    return labels;
}

} // namespace

// The columns are aligned with spaces, so a translation has to keep the padding, and the card has
// to be shown as plain text in a monospaced font, as toggleSyntax() does.
QString TalkEditorView::syntaxCard()
{
    return tr("---            ny slide\n"
              "# Rubrik       slidens rubrik\n"
              "- punkt        punkt på sliden\n"
              "> citat        citat\n"
              "![](bild.png)  bild\n"
              "???            under: det du säger\n"
              "\n"
              "Under ???:\n"
              "text           manus, som följer rösten\n"
              "- stödord      stödord att prata kring\n"
              "(inget)        prata fritt");
}

// The widgets come first, then the connections, then the first layOutGrid() and follow(), which
// use the grid, its delegate, the pickers and the text without testing for null.
TalkEditorView::TalkEditorView(TalkLibrary& library, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_clock(clock)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* textColumn = new QWidget(this);
    textColumn->setMinimumWidth(320);
    textColumn->setMaximumWidth(520);
    textColumn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(textColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(textColumn);
    BackgroundFill::apply(*header, Color::sChrome());
    auto* headerRows = new QVBoxLayout(header);
    headerRows->setContentsMargins(16, 16, 16, 16);
    headerRows->setSpacing(10);
    m_title = new QLineEdit(header);
    m_title->setPlaceholderText(tr("Titel"));
    m_title->setFrame(false);
    m_title->setFont(ThemeFont::system(20, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("background: transparent;"));
    headerRows->addWidget(m_title);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    const auto labelled = [header, controls](const QString& text, QWidget* picker) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(6);
        auto* label = new QLabel(text, header);
        label->setTextFormat(Qt::PlainText);
        pair->addWidget(label);
        pair->addWidget(picker);
        controls->addLayout(pair);
    };
    m_theme = new MenuPicker(themeLabels(), header);
    m_theme->setAccessibleName(tr("Tema"));
    labelled(tr("Tema"), m_theme);
    m_camera = new MenuPicker(cameraLabels(), header);
    m_camera->setAccessibleName(tr("Kamera"));
    labelled(tr("Kamera"), m_camera);
    controls->addStretch(1);
    m_duration = new ThemeText(
        QString(), ThemeFont::system(12, QFont::Medium, ThemeFont::Design::Monospaced), Color::sMeta(), header);
    controls->addWidget(m_duration);
    m_help = new QToolButton(header);
    m_help->setAutoRaise(true);
    m_help->setToolTip(tr("Så skriver du ett föredrag"));
    m_help->setIconSize(QSize(16, 16));
    {
        const qreal ratio = devicePixelRatioF();
        // The icon is drawn in device pixels and then marked with the ratio: at ratio 2 the image
        // is 32 pixels wide and still takes 16 in the layout, so it stays sharp.
        QImage icon = ThemeIcon::image(
            QStringLiteral("questionmark.circle"), qRound(16 * ratio), Color::sSecondary().resolved(*this));
        icon.setDevicePixelRatio(ratio);
        m_help->setIcon(QIcon(QPixmap::fromImage(icon)));
    }
    controls->addWidget(m_help);
    headerRows->addLayout(controls);
    column->addWidget(header);

    m_text = new QPlainTextEdit(textColumn);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(ThemeFont::system(14, QFont::Normal, ThemeFont::Design::Monospaced));
    m_text->document()->setDocumentMargin(12);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    BackgroundFill::apply(*m_text, Color::sSurface());
    BackgroundFill::apply(*m_text->viewport(), Color::sSurface());
    column->addWidget(m_text, 1);
    // Factors 440 and 1 give the text column nearly all spare width until its maximum of 520,
    // while the grid pane keeps its minimum of 360. A view 800 wide is split into 439, the rule's
    // 1 and 360; one 1000 wide into 520, 1 and 479.
    row->addWidget(textColumn, 440);

    auto* rule = new QFrame(this);
    rule->setFixedWidth(1);
    BackgroundFill::apply(*rule, Color::sHairline());
    row->addWidget(rule);

    // The grid's padding lies around the list, on the same background.
    auto* gridPane = new QWidget(this);
    gridPane->setMinimumWidth(360);
    BackgroundFill::apply(*gridPane, Color::sBackground());
    auto* gridPadded = new QVBoxLayout(gridPane);
    // gridPadding is 20 - 8 = 12, and the half gap of 8 around a cell completes the 20. The right
    // margin is zero so that the scroll bar sits at the pane's edge; layOutGrid() takes the right
    // padding off the viewport's width instead.
    gridPadded->setContentsMargins(gridPadding, gridPadding, 0, 0);
    m_gridModel = new SlideGridModel(this);
    m_grid = new QListView(gridPane);
    gridPadded->addWidget(m_grid);
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setMovement(QListView::Static);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setFlow(QListView::LeftToRight);
    m_grid->setWrapping(true);
    m_grid->setUniformItemSizes(true);
    // Without selection or focus, a click on a thumbnail leaves the keyboard in the text.
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFocusPolicy(Qt::NoFocus);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BackgroundFill::apply(*m_grid, Color::sBackground());
    BackgroundFill::apply(*m_grid->viewport(), Color::sBackground());
    // The index is checked against the talk as it is now, since its slides may have changed after
    // the thumbnail was drawn. This change bypasses the text: follow() then finds slides that
    // differ from m_textSlides and asks textSlides() whether the text still describes them.
    m_gridDelegate = new SlideThumbnailDelegate(
        *m_gridModel,
        [this](int index, const std::optional<CameraLayout>& layout) {
            std::optional<Talk> talk = m_library.selectedTalk();
            if (!talk || index < 0 || index >= talk->slides.size())
                return;
            talk->slides[index].camera = layout;
            write(std::move(*talk));
        },
        this);
    m_grid->setItemDelegate(m_gridDelegate);
    m_grid->setModel(m_gridModel);
    m_grid->viewport()->installEventFilter(this);
    row->addWidget(gridPane, 1);

    // setPlainText() emits textChanged too, so m_loading tells loading apart from typing.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_loading)
            applyText();
    });
    // textEdited comes only from the user's typing, not from the setText() in showHeader(). The id
    // test keeps a title from landing on a talk whose text is not the one loaded.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& title) {
        if (std::optional<Talk> talk = m_library.selectedTalk(); talk && talk->id == m_editingTalkID) {
            talk->title = title;
            write(std::move(*talk));
        }
    });
    connect(m_theme, &ChoicePicker::activated, this, [this](int index) {
        const auto& themes = allCases<SlideTheme>();
        std::optional<Talk> talk = m_library.selectedTalk();
        if (!talk || index < 0 || size_t(index) >= themes.size())
            return;
        talk->theme = themes[size_t(index)];
        write(std::move(*talk));
    });
    connect(m_camera, &ChoicePicker::activated, this, [this](int index) {
        const auto& choices = CameraChoice::allCases();
        std::optional<Talk> talk = m_library.selectedTalk();
        if (!talk || index < 0 || size_t(index) >= choices.size())
            return;
        // A circle the user placed stays where it is when the circle is chosen again.
        talk->camera = choices[size_t(index)].layout(talk->camera);
        write(std::move(*talk));
    });
    connect(m_help, &QToolButton::clicked, this, &TalkEditorView::toggleSyntax);
    connect(&m_library, &TalkLibrary::talksChanged, this, &TalkEditorView::follow);
    connect(&m_library, &TalkLibrary::selectedIDChanged, this, &TalkEditorView::follow);

    // The cell size is set before follow() fills the model, so the first thumbnails are laid out
    // with it.
    layOutGrid();
    follow();
}

TalkEditorView::~TalkEditorView() = default;

QString TalkEditorView::text() const
{
    return m_text->toPlainText();
}

QString TalkEditorView::durationText() const
{
    return m_duration->text();
}

// Runs for changes made here as well. After typing, applyText() has already put the new slides in
// m_textSlides, so both tests below come out equal, the text is left alone and only the header and
// grid are refreshed.
void TalkEditorView::follow()
{
    const std::optional<Talk> talk = m_library.selectedTalk();
    // The old text stays in the editor, but without an id it belongs to no talk, so typing in it
    // writes nothing. Selecting the same talk again then counts as a new one and goes through
    // loadText().
    if (!talk) {
        m_editingTalkID.reset();
        m_textSlides.clear();
        m_gridModel->clear();
        return;
    }
    // An empty m_editingTalkID differs from any id, so the first talk is loaded here too.
    if (talk->id != m_editingTalkID) {
        loadText(*talk, false);
    } else if (talk->slides != m_textSlides) {
        // Changed by someone else: an AI edit, an undo or a thumbnail's camera menu. The text
        // stays as long as it still describes the talk.
        if (textSlides(*talk) == talk->slides)
            m_textSlides = talk->slides;
        else
            loadText(*talk, true);
    }
    showHeader(*talk);
    m_gridModel->setTalk(*talk, m_library.store().assetsDirectory(talk->id));
}

void TalkEditorView::loadText(const Talk& talk, bool keepCursor)
{
    m_editingTalkID = talk.id;
    // What the text describes is the talk as it is: a loaded text is never written back, also
    // when its slides would not come back unchanged from it.
    m_textSlides = talk.slides;
    const QString text = TalkMarkdown::serialize(talk);
    // setPlainText() would reset the cursor and the undo history, so an identical text is left
    // untouched.
    if (text == m_text->toPlainText())
        return;
    // Read out as numbers before the text is replaced, because the replacement moves the cursor.
    const QTextCursor before = m_text->textCursor();
    const int anchor = before.anchor();
    const int position = before.position();
    const int scroll = m_text->verticalScrollBar()->value();
    // textChanged arrives inside setPlainText(). Without the flag applyText() would parse the
    // loaded text and could write it back to the talk.
    m_loading = true;
    m_text->setPlainText(text);
    m_loading = false;
    if (!keepCursor)
        return;
    const int end = int(text.size());
    // Both ends are held within the new text: a selection from 40 to 50 in a text now 45 long
    // becomes 40 to 45. The first setPosition() moves anchor and position together, the second
    // only the position, which also keeps the selection's direction.
    QTextCursor cursor(m_text->document());
    cursor.setPosition(std::min(anchor, end));
    cursor.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
    m_text->setTextCursor(cursor);
    // Last, because setTextCursor() may scroll to bring the cursor into view.
    m_text->verticalScrollBar()->setValue(scroll);
}

// Only the parsed slides are used. reconcile() gives them back their ids and cameras, without
// which an unchanged text would still differ from the talk's slides.
QList<Slide> TalkEditorView::textSlides(const Talk& talk) const
{
    Talk parsed = TalkMarkdown::parse(m_text->toPlainText(), talk.title, m_clock);
    return TalkMarkdown::reconcile(std::move(parsed.slides), talk.slides);
}

void TalkEditorView::applyText()
{
    std::optional<Talk> talk = m_library.selectedTalk();
    // A text belongs to the talk it was loaded from, never to one selected since.
    if (!talk || talk->id != m_editingTalkID)
        return;
    QList<Slide> slides = textSlides(*talk);
    // Set before write(), since the library may call follow() from inside it. With the old list
    // there, follow() would take the user's own edit for an outside change and parse the text once
    // more.
    m_textSlides = slides;
    // An edit that changes no slide ends here, with the library untouched.
    if (slides == talk->slides)
        return;
    talk->slides = std::move(slides);
    write(std::move(*talk));
}

// The whole talk is replaced, so callers pass a copy fetched just before their change; an older
// copy would undo what was changed in between.
void TalkEditorView::write(Talk talk)
{
    m_library.setSelectedTalk(talk);
}

void TalkEditorView::showHeader(const Talk& talk)
{
    // setText() puts the cursor at the end, so the field is left alone when it already holds the
    // title. Otherwise each letter typed in the middle of a title would throw the cursor to its
    // end.
    if (m_title->text() != talk.title)
        m_title->setText(talk.title);
    const auto& themes = allCases<SlideTheme>();
    m_theme->setCurrentIndex(int(std::find(themes.begin(), themes.end(), talk.theme) - themes.begin()));
    const auto& choices = CameraChoice::allCases();
    // The talk holds a layout and the picker a list of choices, so the layout is made into a
    // CameraChoice before the search.
    m_camera->setCurrentIndex(
        int(std::find(choices.begin(), choices.end(), CameraChoice(talk.camera)) - choices.begin()));
    m_duration->setText(TalkFormat::durationText(estimatedDuration(talk)));
}

// Lengths are kept by position and reused while the prompt there is equal; -1 marks one not yet
// counted. Going from 3 slides to 4 at the end counts only the fourth, while a slide inserted
// first shifts the others, which are counted again where the prompts differ. The prompt is the
// only key: a length that came to depend on other parts of a slide would need them in the
// comparison.
double TalkEditorView::estimatedDuration(const Talk& talk)
{
    // Counting the words of every script is most of a keystroke's cost in a long talk; a
    // keystroke changes one prompt at most.
    m_promptLengths.resize(talk.slides.size(), { SlidePrompt::free(), -1 });
    double seconds = 0;
    for (qsizetype i = 0; i < talk.slides.size(); ++i) {
        auto& [prompt, length] = m_promptLengths[i];
        if (length < 0 || !(prompt == talk.slides[i].prompt)) {
            prompt = talk.slides[i].prompt;
            length = talk.slides[i].estimatedDuration(TalkFormat::shownPace);
        }
        seconds += length;
    }
    return seconds;
}

void TalkEditorView::toggleSyntax()
{
    // Closing hides the frame, and eventFilter() then clears m_syntax.
    if (m_syntax) {
        m_syntax->close();
        return;
    }
    // A popup also closes by itself on a press outside it, which is why the pointer is cleared on
    // the Hide event and not in this method.
    m_syntax = new QFrame(this, Qt::Popup);
    m_syntax->setAttribute(Qt::WA_DeleteOnClose);
    m_syntax->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(m_syntax);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto* heading = new QLabel(tr("Så skriver du ett föredrag"), m_syntax);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(ThemeFont::system(15, QFont::DemiBold));
    column->addWidget(heading);
    auto* card = new QLabel(syntaxCard(), m_syntax);
    card->setTextFormat(Qt::PlainText);
    card->setFont(ThemeFont::system(12, QFont::Normal, ThemeFont::Design::Monospaced));
    column->addWidget(card);
    m_syntax->installEventFilter(this);
    m_syntax->adjustSize();
    // A popup is a window of its own, so its place below the button is given in screen
    // coordinates.
    m_syntax->move(m_help->mapToGlobal(QPoint(0, m_help->height())));
    m_syntax->show();
}

bool TalkEditorView::eventFilter(QObject* watched, QEvent* event)
{
    // The frame is still handling this event, so it is deleted later and not at once.
    if (watched == m_syntax && event->type() == QEvent::Hide) {
        // Dismissed: the next press of the button shows it again.
        m_syntax->deleteLater();
        m_syntax = nullptr;
    } else if (watched == m_grid->viewport() && event->type() == QEvent::Resize) {
        // The viewport also changes width when the vertical scroll bar comes or goes, which brings
        // no resizeEvent() of this view.
        layOutGrid();
    }
    return QWidget::eventFilter(watched, event);
}

void TalkEditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutGrid();
}

// As many columns of at least the minimum width as fit, the cells sharing the width.
void TalkEditorView::layOutGrid()
{
    // The right padding is left inside the viewport, where the last column ends.
    const int space = std::max(minimumCell + columnGap, m_grid->viewport()->width() - gridPadding);
    // A viewport 760 wide leaves a space of 748, and 748 / 236 gives 3 columns. The cell becomes
    // 747 / 3 - 16 = 233, and three steps of 249 take 747 of the 748 pixels. In a very narrow view
    // the space is held at 236, which gives one column.
    const int columns = std::max(1, space / (minimumCell + columnGap));
    // The list wraps a row before a cell would touch its edge: keep a pixel free.
    const int cell = (space - 1) / columns - columnGap;
    // Stops needless layouts, as a new grid size can show or hide the scroll bar and so lead back
    // here. The grid size is invalid until first set, so the first call always goes on.
    if (cell == m_gridDelegate->cellWidth() && m_grid->gridSize().isValid())
        return;
    // The width is set first, so that cellHeight() is read for the new cell.
    m_gridDelegate->setCellWidth(cell);
    m_grid->setGridSize(QSize(cell + columnGap, m_gridDelegate->cellHeight() + rowGap));
}

} // namespace velmora
