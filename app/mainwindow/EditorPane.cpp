/*
 * Lets the user edit the selected script's title, body and language, and offers the ways to
 * prompt, rig or record it. Edits go through edit(), which changes a copy of the script and hands
 * it back to the model. The model's signals lead the other way, into showScript(), showHeader()
 * and showStatus(), which read the state again instead of keeping their own. Since the pane's own
 * edits can come back by that path, showScript() compares texts before it sets them. The header is
 * also refreshed by hand after rig changes, and the pane paints the backgrounds and hairlines
 * behind its children.
 */
#include "app/mainwindow/EditorPane.h"

#include "app/mainwindow/KeyHintButton.h"
#include "app/mainwindow/ScriptBodyEdit.h"
#include "app/shell/AppModel.h"
#include "app/theme/Color.h"
#include "app/theme/DurationText.h"
#include "app/theme/MenuPicker.h"
#include "app/theme/RecButtonStyle.h"
#include "app/theme/SoftButtonStyle.h"
#include "app/theme/StyledButton.h"
#include "app/theme/SymbolLabel.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeIcon.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

constexpr int statusBarHeight = 44;
// Disabled buttons of the header fade as the theme's pickers do.
constexpr double disabledOpacity = 0.45;

QFont statusFont()
{
    return ThemeFont::system(11, QFont::Medium, ThemeFont::Design::Monospaced);
}

// The language overrides the picker offers after "Auto", in its order.
const char* const overrides[] = { "sv-SE", "en-US" };

// The colour is fixed into the image for the widget's appearance at this moment, so an icon has to
// be made again after a theme change.
QIcon menuIcon(const QString& symbol, const QWidget& widget)
{
    return QIcon(QPixmap::fromImage(ThemeIcon::image(symbol, 32, Color::sText().resolved(widget))));
}

// A plain line edit's colours for a label-like field on a pane drawn in `appearance`.
void paintAsLabel(QLineEdit& field, Appearance appearance)
{
    // Starts from the field's own palette, so the roles not set here keep their colours.
    QPalette palette = field.palette();
    palette.setColor(QPalette::Text, Color::sText().resolved(appearance));
    palette.setColor(QPalette::PlaceholderText, Color::sFaint().resolved(appearance));
    // Lets the surface painted by the pane show through the field.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, Color::sAmber().opacity(0.3).resolved(appearance));
    palette.setColor(QPalette::HighlightedText, Color::sText().resolved(appearance));
    // An equal palette is not set again, which spares the field a needless change event.
    if (palette != field.palette())
        field.setPalette(palette);
}

} // namespace

// An empty `rigScreens` falls back to the model's list, which does not depend on the widget passed
// in. The model is held by reference and must outlive the pane.
EditorPane::EditorPane(AppModel& app, RigScreenList rigScreens, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_rigScreens(
          rigScreens ? std::move(rigScreens) : RigScreenList([&app](const QWidget&) { return app.rigScreens(); }))
{
    m_cameraAction = new QAction(tr("Visa vid kameran"), this);
    m_cameraAction->setObjectName(QStringLiteral("showAtCamera"));
    m_cameraAction->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    m_studioAction = new QAction(tr("Spela in"), this);
    m_studioAction->setObjectName(QStringLiteral("goToStudio"));
    m_studioAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // No menu holds these actions; adding them to the pane is what makes their shortcuts work.
    addAction(m_cameraAction);
    addAction(m_studioAction);
    connect(m_cameraAction, &QAction::triggered, this, [this] {
        // Tested at the trigger too, not left to the enabled state that showHeader() last set.
        if (hasText())
            m_app.showOverlayForEditor(PrompterWindowLayout::CameraStrip);
    });
    connect(m_studioAction, &QAction::triggered, this, [this] {
        if (hasText() && m_studioAvailable)
            emit studioRequested();
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = buildHeader();
    column->addWidget(m_header);
    // The hairline under the header is painted by the pane.
    column->addSpacing(1);
    m_body = new ScriptBodyEdit(this);
    m_body->setObjectName(QStringLiteral("scriptBody"));
    m_body->setAccessibleName(tr("Manus"));
    column->addWidget(m_body, 1);
    column->addWidget(buildStatusBar());

    // When the model announces this edit, showScript() finds the same text already in place and
    // leaves the cursor alone.
    connect(m_body, &ScriptBodyEdit::bodyEdited, this, [this] {
        const QString body = m_body->body();
        edit([&body](Script& script) { script.body = body; });
    });
    // textEdited, unlike textChanged, is silent when showScript() calls setText(), so showing a
    // script does not write it back to the model.
    connect(m_title, &QLineEdit::textEdited, this,
        [this](const QString& title) { edit([&title](Script& script) { script.title = title; }); });
    connect(m_language, &ChoicePicker::activated, this, &EditorPane::chooseLanguage);

    connect(&m_app, &AppModel::scriptsChanged, this, &EditorPane::showScript);
    connect(&m_app, &AppModel::selectedIDChanged, this, &EditorPane::showScript);
    // A learned pace affects the reading figures, not the text or the header, so the status bar
    // alone is refreshed.
    connect(&m_app, &AppModel::learnedPacesChanged, this, &EditorPane::showStatus);
    connect(&m_app, &AppModel::overlayVisibleChanged, this, &EditorPane::showHeader);
    // A display that comes or goes brings or takes the rig menu.
    connect(&m_app, &AppModel::screenGenerationChanged, this, &EditorPane::showHeader);
    // Has to follow buildHeader() and buildStatusBar(), which make the widgets it hides. The
    // studio stays off until a caller turns it on.
    setStudioAvailable(false);
    showScript();
}

QWidget* EditorPane::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 14, 24, 14);
    row->setSpacing(12);

    m_title = new QLineEdit(header);
    m_title->setObjectName(QStringLiteral("scriptTitle"));
    m_title->setFrame(false);
    m_title->setPlaceholderText(tr("Titel"));
    m_title->setAccessibleName(tr("Titel"));
    m_title->setFont(ThemeFont::system(28, QFont::Bold));
    m_title->setMinimumWidth(120);
    paintAsLabel(*m_title, appearanceOf(*this));
    row->addWidget(m_title, 1);
    // Tops up the gap after the title to 12: with the row's spacing of 12 this adds 0, with a
    // spacing of 8 it would add 4.
    row->addSpacing(12 - row->spacing());

    m_openPrompter = new StyledButton(tr("Öppna prompter"), SoftButtonStyle(), header);
    m_openPrompter->setObjectName(QStringLiteral("openPrompter"));
    m_openPrompter->setSymbol(QStringLiteral("text.viewfinder"));
    m_openPrompter->setToolTip(tr("Ren prompter vid kameran, i stor läsyta eller på hela skärmen"));
    m_openPrompter->setDisabledOpacity(disabledOpacity);
    auto* prompterMenu = new QMenu(m_openPrompter);
    const struct {
        const char* title;
        const char* symbol;
        PrompterWindowLayout layout;
    } layouts[] = {
        { QT_TR_NOOP("Vid kameran"), "rectangle.topthird.inset.filled", PrompterWindowLayout::CameraStrip },
        { QT_TR_NOOP("Stor läsyta"), "rectangle.inset.filled", PrompterWindowLayout::Large },
        { QT_TR_NOOP("Helskärm"), "arrow.up.left.and.arrow.down.right", PrompterWindowLayout::Fullscreen },
    };
    for (const auto& item : layouts) {
        // The table only marks its titles for translation; the lookup happens here.
        QAction* action = prompterMenu->addAction(tr(item.title));
        // Only the symbol's name is kept with the action; the aboutToShow handler below draws the
        // icon from it.
        action->setData(QString::fromLatin1(item.symbol));
        // Copied so that the lambda holds a value and not a reference into the local table.
        const PrompterWindowLayout layout = item.layout;
        connect(action, &QAction::triggered, this, [this, layout] { m_app.showOverlayForEditor(layout); });
    }
    // The symbols take the menu's text colour of the moment.
    connect(prompterMenu, &QMenu::aboutToShow, this, [this, prompterMenu] {
        for (QAction* action : prompterMenu->actions())
            action->setIcon(menuIcon(action->data().toString(), *this));
    });
    m_openPrompter->setMenu(prompterMenu);
    row->addWidget(m_openPrompter);

    m_closePrompter = new StyledButton(tr("Stäng prompter"), SoftButtonStyle(), header);
    m_closePrompter->setObjectName(QStringLiteral("closePrompter"));
    m_closePrompter->setSymbol(QStringLiteral("eye.slash"));
    connect(m_closePrompter, &QAbstractButton::clicked, &m_app, &AppModel::hideOverlay);
    row->addWidget(m_closePrompter);

    m_rig = new StyledButton(tr("Rigg"), SoftButtonStyle(), header);
    m_rig->setObjectName(QStringLiteral("rig"));
    m_rig->setSymbol(QStringLiteral("rectangle.on.rectangle"));
    m_rig->setToolTip(tr("Spegla manuset på en extern skärm (beamsplitter-rigg)"));
    m_rig->setDisabledOpacity(disabledOpacity);
    // Stays empty until showHeader() fills it through rebuildRigMenu(); this one menu is then
    // refilled, not replaced.
    m_rigMenu = new QMenu(m_rig);
    m_rig->setMenu(m_rigMenu);
    row->addWidget(m_rig);

    m_studio = new StyledButton(tr("Spela in"), RecButtonStyle(), header);
    m_studio->setObjectName(QStringLiteral("studio"));
    m_studio->setSymbol(QStringLiteral("record.circle.fill"));
    m_studio->setToolTip(tr("Öppna Studio: filma dig själv, spela in skärmen, få undertexter"));
    m_studio->setDisabledOpacity(disabledOpacity);
    // The click goes through the action, so button and shortcut share one check for text and for
    // the studio.
    connect(m_studio, &QAbstractButton::clicked, m_studioAction, &QAction::trigger);
    row->addWidget(m_studio);
    return header;
}

QWidget* EditorPane::buildStatusBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setFixedHeight(statusBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(16);
    m_words = new SymbolLabel(QStringLiteral("text.word.spacing"), QString(), statusFont(), Color::sMeta(), bar);
    m_words->setObjectName(QStringLiteral("wordCount"));
    row->addWidget(m_words);
    m_readingTime = new SymbolLabel(QStringLiteral("clock"), QString(), statusFont(), Color::sMeta(), bar);
    m_readingTime->setObjectName(QStringLiteral("readingTime"));
    row->addWidget(m_readingTime);
    // These first entries are replaced by showStatus() whenever a script is selected.
    m_language = new MenuPicker(languageOptions(), bar);
    m_language->setObjectName(QStringLiteral("language"));
    m_language->setAccessibleName(tr("Språk"));
    m_language->setFont(statusFont());
    row->addWidget(m_language);
    row->addStretch(1);
    row->addWidget(new KeyHintButton(m_cameraAction, QStringLiteral("text.viewfinder"), Color::sAmber(), bar));
    m_studioHint = new KeyHintButton(m_studioAction, QStringLiteral("record.circle.fill"), Color::sRec(), bar);
    row->addWidget(m_studioHint);
    return bar;
}

// Hides or shows the button, the hint and the action together. The closing showHeader() then
// combines availability with whether the script has text to decide if the action is enabled.
void EditorPane::setStudioAvailable(bool available)
{
    m_studioAvailable = available;
    m_studio->setVisible(available);
    m_studioHint->setVisible(available);
    m_studioAction->setVisible(available);
    showHeader();
}

// Entry 0 is the automatic choice and entry n stands for overrides[n - 1], so "Svenska" at 1 means
// overrides[0]. The two lists must change together. Without a selected script the locale is empty
// and the first entry reads "Auto ()".
QStringList EditorPane::languageOptions() const
{
    const std::optional<Script> script = m_app.selectedScript();
    const QString locale = script ? m_app.locale(*script) : QString();
    return { tr("Auto (%1)").arg(locale), tr("Svenska"), tr("English") };
}

// Only emptiness is tested: a body of nothing but spaces counts as text, and no selected script
// counts as none.
bool EditorPane::hasText() const
{
    const std::optional<Script> script = m_app.selectedScript();
    return script && !script->body.isEmpty();
}

// The one path by which title, body and language changes reach the model. `change` works on a
// copy, which is then stored whole; without a selected script it is not called at all.
void EditorPane::edit(const std::function<void(Script&)>& change)
{
    std::optional<Script> script = m_app.selectedScript();
    if (!script)
        return;
    change(*script);
    m_app.setSelectedScript(script);
}

void EditorPane::showScript()
{
    const std::optional<Script> script = m_app.selectedScript();
    if (script) {
        // Tells a switch to another script from a change to the one on show: the first starts the
        // title at its beginning, the second tries to keep the place in the body.
        const bool another = script->id != m_shownID;
        m_shownID = script->id;
        // setText() moves the cursor to the end, so setting an equal title again would make it
        // jump while the user types in the middle.
        if (m_title->text() != script->title)
            m_title->setText(script->title);
        if (another) {
            // After setText() the cursor is at the end, which would scroll a long title away from
            // its beginning.
            m_title->setCursorPosition(0);
            m_body->setBody(script->body);
        } else if (m_body->body() != script->body) {
            // Changed elsewhere: shown anew, the cursor kept where it was as far as possible.
            const int position = m_body->textCursor().position();
            m_body->setBody(script->body);
            QTextCursor cursor = m_body->textCursor();
            // QTextCursor refuses a position past the end, so it is capped: a cursor at 120 in a
            // body cut to 80 characters lands at 80.
            cursor.setPosition(std::min(position, int(script->body.size())));
            m_body->setTextCursor(cursor);
        }
    } else {
        // With the ID forgotten, the next selected script counts as another one, even if it is the
        // script shown before.
        m_shownID = QUuid();
    }
    showHeader();
    showStatus();
}

// Derives the header's state afresh from the model and the screen list, so it can be called after
// any change and as often as needed.
void EditorPane::showHeader()
{
    const bool text = hasText();
    const bool overlay = m_app.overlayVisible();
    m_openPrompter->setVisible(!overlay);
    m_closePrompter->setVisible(overlay);
    m_openPrompter->setEnabled(text);

    const QList<ScreenInfo> screens = m_rigScreens(*this);
    const bool rigShown = m_app.riggVisible();
    // A rig on show keeps the button visible and enabled even when no screen is listed or the text
    // is empty, because its menu holds the item that closes the rig.
    m_rig->setVisible(!screens.isEmpty() || rigShown);
    m_rig->setEnabled(text || rigShown);
    m_rig->setLabelColor(rigShown ? Color::sAmber() : Color::sText());
    rebuildRigMenu(screens, rigShown);

    m_studio->setEnabled(text);
    m_cameraAction->setEnabled(text);
    m_studioAction->setEnabled(text && m_studioAvailable);
}

void EditorPane::rebuildRigMenu(const QList<ScreenInfo>& screens, bool rigShown)
{
    // The key holds what the menu displays: two screens A and B without a rig give "A", "B",
    // "hidden", and showing the rig changes the last part to "shown".
    QStringList key;
    for (const ScreenInfo& screen : screens)
        key << screen.name;
    key << (rigShown ? QStringLiteral("shown") : QStringLiteral("hidden"));
    // Rebuilt only when it changes, never under an open menu.
    if (key == m_rigMenuKey || m_rigMenu->isVisible())
        return;
    // Stored only on a real rebuild, so a change met while the menu was open still differs at the
    // next call and is caught then.
    m_rigMenuKey = key;
    m_rigMenu->clear();
    for (const ScreenInfo& screen : screens) {
        QAction* action = m_rigMenu->addAction(screen.name);
        // The screen is captured by value, since the list belongs to the caller and is gone when
        // the item is chosen.
        connect(action, &QAction::triggered, this, [this, screen] { chooseRigScreen(screen); });
    }
    if (rigShown) {
        m_rigMenu->addSeparator();
        QAction* close = m_rigMenu->addAction(tr("Stäng rigg"));
        close->setObjectName(QStringLiteral("closeRig"));
        connect(close, &QAction::triggered, this, [this] {
            m_app.hideRigg();
            showHeader();
        });
    }
}

void EditorPane::chooseRigScreen(const ScreenInfo& screen)
{
    // With no prompter on screen, one is opened at the camera before the rig is shown; a prompter
    // already open keeps its layout.
    if (!m_app.overlayVisible())
        m_app.showOverlayForEditor(PrompterWindowLayout::CameraStrip);
    m_app.showRigg(screen);
    // The model tells nobody of the rig; the header looks again itself.
    showHeader();
}

// Option 0 clears the override, 1 stores "sv-SE" and 2 stores "en-US". A negative option counts as
// 0, and one beyond the last override must not be passed.
void EditorPane::chooseLanguage(int option)
{
    const std::optional<QString> language
        = option <= 0 ? std::nullopt : std::optional<QString>(QString::fromLatin1(overrides[option - 1]));
    edit([&language](Script& script) { script.languageOverride = language; });
}

void EditorPane::showStatus()
{
    const std::optional<Script> script = m_app.selectedScript();
    if (!script)
        return;
    const double wpm = m_app.wpm(*script);
    m_words->setText(tr("%1 ord").arg(m_app.wordCount(*script)));
    // The pace is cut to a whole number, not rounded: 139.8 words a minute is shown as 139.
    m_readingTime->setText(
        tr("~%1 vid %2 opm").arg(durationText(m_app.readingTime(*script))).arg(qint64(std::trunc(wpm))));
    // The first entry names the script's locale, which may have changed, so the entries are
    // renewed before one of them is chosen.
    m_language->setOptions(languageOptions());
    // Stays 0, the automatic entry, when there is no override or it is not in the list: "en-US" is
    // found at i = 1 and gives 2, while "de-DE" leaves 0.
    int chosen = 0;
    for (int i = 0; i < int(std::size(overrides)); ++i) {
        if (script->languageOverride == QString::fromLatin1(overrides[i]))
            chosen = i + 1;
    }
    m_language->setCurrentIndex(chosen);
}

void EditorPane::showEvent(QShowEvent* event)
{
    // Displays may have come or gone while the pane was hidden.
    showHeader();
    QWidget::showEvent(event);
}

void EditorPane::changeEvent(QEvent* event)
{
    // The pane gets the new palette before its children do: the title takes the pane's.
    if (event->type() == QEvent::PaletteChange)
        paintAsLabel(*m_title, appearanceOf(*this));
    QWidget::changeEvent(event);
}

void EditorPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Appearance appearance = appearanceOf(*this);
    // The surface goes first, as the hairlines and the status bar's colour are drawn over it.
    painter.fillRect(rect(), Color::sSurface().resolved(appearance));
    const QColor hairline = Color::sHairline().resolved(appearance);
    // bottom() is the header's last pixel row, so a header 60 high from y = 0 ends at 59 and the
    // line falls on 60, the one pixel the layout leaves free there.
    painter.fillRect(QRect(0, m_header->geometry().bottom() + 1, width(), 1), hairline);
    // The status bar: its own colour with a hairline over its top edge.
    const QWidget* bar = findChild<QWidget*>(QStringLiteral("statusBar"));
    if (bar) {
        // The bar is a direct child, so its geometry is already in the pane's coordinates. Its
        // colour is filled before the hairline, which would otherwise be covered.
        const QRect area = bar->geometry();
        painter.fillRect(area, Color::sStatusBar().resolved(appearance));
        painter.fillRect(QRect(area.left(), area.top(), area.width(), 1), hairline);
    }
}

} // namespace velmora
