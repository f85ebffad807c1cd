/*
 * Builds the AI pane once in the constructor as three form sections and passes its switches and
 * buttons on to VelmoraAI. The status line is the part that is refreshed continuously: showStatus
 * recomputes it from the switch and the controller after a toggle and on the controller's error
 * and port signals. viaGroup() decides at construction whether the Claude Desktop row exists, and
 * addToClaudeDesktop depends on that row. The controller is held by reference and must outlive the
 * pane.
 */
#include "app/ai/AISettingsView.h"

#include "app/ai/VelmoraAI.h"
#include "app/relay/ClaudeDesktopConfig.h"
#include "app/theme/Color.h"
#include "app/theme/FormSection.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeSwitch.h"
#include "app/theme/ThemeText.h"

#include "platform/concurrency/Detach.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

QFont callout()
{
    return ThemeFont::system(12);
}

QFont caption()
{
    return ThemeFont::system(10);
}

// Secondary-coloured explanatory text that wraps, so long translations grow in height within the
// pane's fixed width.
ThemeText* paragraph(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new ThemeText(text, font, Color::sSecondary(), parent);
    label->setWordWrap(true);
    return label;
}

QLabel* selectable(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing that a command or path is rich text, so characters such as
    // "<" appear as they are and are copied unchanged.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

// The default FolderChooser. It blocks in a modal dialog and gives nothing on cancel or unless
// exactly one folder is selected. The strings go through AISettingsView::tr because a free
// function has no translation context of its own.
std::optional<QString> chooseWithDialog(QWidget* parent, const QString& start)
{
    QFileDialog dialog(
        parent, AISettingsView::tr("Välj mappen Claude, så lägger Velmora till sig själv i Claude Desktop."), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, AISettingsView::tr("Lägg till"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().size() != 1)
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace

AISettingsView::AISettingsView(VelmoraAI& ai, QWidget* parent)
    : QWidget(parent)
    , m_ai(ai)
    , m_chooseFolder(chooseWithDialog)
{
    // Widgets get their parent on creation, so Qt deletes them with the pane and the member
    // pointers do not own them.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* link = new FormSection(QString(), this);
    m_enabled = new ThemeSwitch(tr("Låt AI arbeta i Velmora (MCP)"), link);
    m_enabled->setCheckable(true);
    // The stored value is set before the signal is connected. The other way round, opening the
    // pane with the link on would call setEnabled again and run showStatus while m_status is still
    // null.
    m_enabled->setChecked(ai.isEnabled());
    connect(m_enabled, &QAbstractButton::toggled, this, [this](bool on) {
        // Enabling is asynchronous and not awaited here. showStatus right after it reflects the
        // new switch position at once; the port or an error that arrives later refreshes the line
        // through the signals connected at the end.
        detach(m_ai.setEnabled(on), this);
        showStatus();
    });
    link->addRow(m_enabled);
    link->addRow(paragraph(tr("Din egen AI-assistent kan skriva och ändra föredrag, titta på slides och skapa filmer. "
                              "Den startar aldrig en inspelning. Allt händer i fönstret du ser, och AI:ns ändringar "
                              "kan ångras."),
        callout(), link));
    m_status = new ThemeText(QString(), callout(), Color::sSecondary(), link);
    m_status->setObjectName(QStringLiteral("aiStatus"));
    m_status->setWordWrap(true);
    // The row is kept as well as the label, since hiding the whole row is what removes the empty
    // line from the form.
    m_statusRow = link->addRow(m_status);
    layout->addWidget(link);

    // This local variable hides QObject::connect for the rest of the constructor, which is why the
    // calls below are written with the class name.
    auto* connect = new FormSection(tr("Anslut"), this);
    connect->addRow(paragraph(ai.viaGroup() ? tr("Kör den här raden i en terminal en gång för Claude Code. Första "
                                                 "gången frågar Velmora om lov.")
                                            : tr("Kör den här raden i en terminal en gång. Velmora frågar om lov, och "
                                                 "sedan finns Velmora i Claude Code och Claude Desktop."),
        callout(), connect));
    auto* commandRow = new QWidget(connect);
    auto* commandLayout = new QHBoxLayout(commandRow);
    commandLayout->setContentsMargins(0, 0, 0, 0);
    m_command = selectable(
        ai.installCommand(), ThemeFont::system(11, QFont::Normal, ThemeFont::Design::Monospaced), commandRow);
    m_command->setObjectName(QStringLiteral("installCommand"));
    commandLayout->addWidget(m_command, 1);
    m_copy = new QPushButton(tr("Kopiera"), commandRow);
    QObject::connect(m_copy, &QPushButton::clicked, this, [this] {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        // The command is asked for again at the click, so the clipboard gets the controller's
        // current one even if the label still shows that from construction.
        clipboard->setText(m_ai.installCommand());
        // Stays until the pane closes.
        m_copy->setText(tr("Kopierad"));
    });
    commandLayout->addWidget(m_copy, 0, Qt::AlignVCenter);
    connect->addRow(commandRow);
    // m_desktop and m_desktopResult stay null when this branch is skipped, so users of their
    // accessors must expect null.
    if (ai.viaGroup()) {
        auto* desktopRow = new QWidget(connect);
        auto* desktopLayout = new QHBoxLayout(desktopRow);
        desktopLayout->setContentsMargins(0, 0, 0, 0);
        m_desktop = new QPushButton(tr("Lägg till i Claude Desktop …"), desktopRow);
        QObject::connect(m_desktop, &QPushButton::clicked, this, &AISettingsView::addToClaudeDesktop);
        desktopLayout->addWidget(m_desktop, 0, Qt::AlignVCenter);
        m_desktopResult = new ThemeText(QString(), callout(), Color::sSecondary(), desktopRow);
        m_desktopResult->setWordWrap(true);
        // Hidden until addToClaudeDesktop has a result to show.
        m_desktopResult->hide();
        desktopLayout->addWidget(m_desktopResult, 1, Qt::AlignVCenter);
        desktopLayout->addStretch();
        connect->addRow(desktopRow);
    }
    connect->addRow(
        selectable(tr("Andra AI-program: kommandot %1 med argumentet mcp.").arg(ai.relayPath()), caption(), connect));
    layout->addWidget(connect);

    auto* approval = new FormSection(tr("Godkännande"), this);
    m_chatApproval = new ThemeSwitch(tr("Låt AI publicera och radera efter mitt godkännande i chatten"), approval);
    m_chatApproval->setCheckable(true);
    // As with the first switch, the value is set before connecting, so showing the stored choice
    // does not write it back.
    m_chatApproval->setChecked(ai.allowsChatApproval());
    QObject::connect(
        m_chatApproval, &QAbstractButton::toggled, this, [this](bool on) { m_ai.setAllowsChatApproval(on); });
    approval->addRow(m_chatApproval);
    approval->addRow(paragraph(
        tr("Publicering till Corvane och radering frågar alltid först. Avstängt godkänner du bara här i appen."),
        callout(), approval));
    auto* keyRow = new QWidget(approval);
    auto* keyLayout = new QHBoxLayout(keyRow);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    m_newKey = new QPushButton(tr("Ny nyckel (kopplar från alla AI-program)"), keyRow);
    QObject::connect(m_newKey, &QPushButton::clicked, this, [this] { detach(m_ai.regenerateToken(), this); });
    keyLayout->addWidget(m_newKey);
    keyLayout->addStretch();
    approval->addRow(keyRow);
    layout->addWidget(approval);
    // Takes up spare height, keeping the sections together at the top of a taller window.
    layout->addStretch();
    setFixedWidth(560);

    // The pane is the context object, so Qt drops both connections when it is destroyed and the
    // controller cannot call into a closed pane.
    QObject::connect(&ai, &VelmoraAI::lastErrorChanged, this, &AISettingsView::showStatus);
    QObject::connect(&ai, &VelmoraAI::portChanged, this, &AISettingsView::showStatus);
    // The signals report only changes, so the state that already holds is shown here.
    showStatus();
}

// Picks one text by priority: an error wins even when the switch is off, then the port, then the
// relay. Off without an error leaves the text empty and hides the row. So does a link that is on,
// without a port and not via the group, until portChanged brings a port.
void AISettingsView::showStatus()
{
    // Reads the switch rather than the controller, so a toggle shows before the asynchronous
    // change has finished.
    const bool on = m_enabled->isChecked();
    QString text;
    bool failed = false;
    if (const std::optional<QString> error = m_ai.lastError()) {
        text = *error;
        failed = true;
    } else if (on && m_ai.port()) {
        text = tr("Lyssnar på 127.0.0.1:%1, bara på den här datorn.").arg(*m_ai.port());
    } else if (on && m_ai.viaGroup()) {
        text = tr("På, via hjälpprogrammet. Bara program på den här datorn når Velmora.");
    }
    m_status->setText(text);
    // The colour is set on every call, so the line leaves the error colour once the error is gone.
    m_status->setColor(failed ? Color::sRec() : Color::sSecondary());
    m_statusRow->setVisible(!text.isEmpty());
}

// Needs the result label, so it may be called only when the pane was built with viaGroup() true.
// The chooser can be replaced, which lets this run without a dialog.
void AISettingsView::addToClaudeDesktop()
{
    const std::optional<QString> start = ClaudeDesktopConfig::defaultFolder();
    if (!start) {
        // Without a home folder there is nowhere to start from; nothing is written.
        m_desktopResult->setText(tr("Claude Desktops inställningsfil gick inte att läsa."));
        m_desktopResult->show();
        return;
    }
    const std::optional<QString> folder = m_chooseFolder(this, *start);
    // Cancelling leaves an earlier result on screen and changes nothing.
    if (!folder)
        return;
    // The controller's call comes back with plain success or failure; a failure gives the same
    // text as a missing start folder.
    m_desktopResult->setText(m_ai.addToClaudeDesktop(*folder)
            ? tr("Tillagd. Starta om Claude Desktop.")
            : tr("Claude Desktops inställningsfil gick inte att läsa."));
    m_desktopResult->show();
}

} // namespace velmora
