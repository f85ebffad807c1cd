/*
 * Builds a row of controls and keeps it in step with the PrompterModel. Play, restart, pace and
 * mode clicks call the model, and its change signals come back to the show methods, which read the
 * model again and update the widgets; the remaining buttons end in signals of the bar. The
 * constructor makes the widgets first and then calls the show methods once, because those use the
 * widgets without a null check. Whatever changes which controls are visible, or the width of the
 * bar, ends in fitSpacing().
 */
#include "app/prompter/OverlayControlBar.h"

#include "app/prompter/PromptMode.h"
#include "app/prompter/PrompterModel.h"
#include "app/prompter/SymbolButton.h"
#include "app/theme/Color.h"
#include "app/theme/MenuPicker.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeIcon.h"
#include "app/theme/ThemeText.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velmora {

namespace {

constexpr int spacing = 14;
constexpr int tightestSpacing = 4;
constexpr int sidePadding = 14;
constexpr int endPadding = 8;
constexpr double capsuleOpacity = 0.85;
constexpr double symbolSize = 15;
constexpr int symbolSide = 24;
constexpr int playSide = 30;
// The panel's warning colour, as its status dot's orange.
constexpr quint32 warningOrange = 0xFF9F0A;

const QColor white = Qt::white;

// The dark palette that makes the theme's controls draw in the dark appearance.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x20, 0x1C, 0x18));
    palette.setColor(QPalette::WindowText, white);
    palette.setColor(QPalette::ButtonText, white);
    palette.setColor(QPalette::Text, white);
    palette.setColor(QPalette::Base, QColor(0x24, 0x20, 0x1B));
    palette.setColor(QPalette::Button, QColor(0x2A, 0x25, 0x1F));
    return palette;
}

// The order is that of allCases<PromptMode>(). The picker's index is used straight as an index
// into that list, in both directions, so a label must not be added, left out or moved here alone.
QStringList modeLabels()
{
    QStringList result;
    for (PromptMode mode : allCases<PromptMode>())
        result << label(mode);
    return result;
}

} // namespace

OverlayControlBar::OverlayControlBar(PrompterModel* model, PrompterWindowLayout layout, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_layout(layout)
{
    // Must come before buildLayoutMenu(), which reads the text colour back from this palette to
    // draw the menu's icons in white.
    setPalette(darkPalette());
    m_row = new QHBoxLayout(this);
    QHBoxLayout* row = m_row;
    row->setContentsMargins(sidePadding, endPadding, sidePadding, endPadding);
    row->setSpacing(spacing);

    // 1. Play or pause: bold white symbol on an amber circle.
    m_play = new SymbolButton(QStringLiteral("play.fill"), 13, white, playSide, this);
    m_play->setObjectName(QStringLiteral("play"));
    m_play->setCircle(Color::sAmber().resolved(Appearance::Dark));
    connect(m_play, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->togglePlay();
    });
    row->addWidget(m_play);

    // 2. Back to the start.
    SymbolButton* restart = addSymbol(QStringLiteral("restart"), QStringLiteral("backward.end.fill"), QString());
    connect(restart, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->restart();
    });

    // 3. The pace, in the modes that scroll at a set pace.
    m_stepper = new QWidget(this);
    m_stepper->setObjectName(QStringLiteral("paceStepper"));
    auto* stepperRow = new QHBoxLayout(m_stepper);
    stepperRow->setContentsMargins(0, 0, 0, 0);
    stepperRow->setSpacing(4);
    m_paceLabel = new ThemeText(QString(), ThemeFont::system(13, QFont::DemiBold), Color::fixed(0xFFFFFF), m_stepper);
    m_paceLabel->setObjectName(QStringLiteral("paceLabel"));
    m_paceLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* slower = new SymbolButton(QStringLiteral("minus"), 11, white, 18, m_stepper);
    slower->setObjectName(QStringLiteral("paceDown"));
    auto* faster = new SymbolButton(QStringLiteral("plus"), 11, white, 18, m_stepper);
    faster->setObjectName(QStringLiteral("paceUp"));
    stepperRow->addWidget(m_paceLabel);
    stepperRow->addWidget(slower);
    stepperRow->addWidget(faster);
    connect(slower, &QAbstractButton::clicked, this, [this] { stepPace(-paceStep); });
    connect(faster, &QAbstractButton::clicked, this, [this] { stepPace(paceStep); });
    row->addWidget(m_stepper);

    // 4. The mode; not while playing.
    m_modePicker = new MenuPicker(modeLabels(), this);
    m_modePicker->setObjectName(QStringLiteral("modePicker"));
    m_modePicker->setFocusPolicy(Qt::NoFocus);
    connect(m_modePicker, &MenuPicker::activated, this, [this](int index) {
        if (m_model)
            m_model->setMode(allCases<PromptMode>()[size_t(index)]);
    });
    row->addWidget(m_modePicker);

    // 5. The layout menu.
    m_layoutButton = addSymbol(QStringLiteral("layout"), symbolName(layout), tr("Prompterstorlek"));
    m_layoutMenu = new QMenu(this);
    m_layoutMenu->setObjectName(QStringLiteral("layoutMenu"));
    // The point (0, height) is the button's lower left corner, so the menu opens just below it.
    // popup() returns at once; the picks arrive through the actions' triggered signals.
    connect(m_layoutButton, &QAbstractButton::clicked, this,
        [this] { m_layoutMenu->popup(m_layoutButton->mapToGlobal(QPoint(0, m_layoutButton->height()))); });
    buildLayoutMenu();

    // 6-9. The size buttons.
    const struct {
        const char* name;
        const char* symbol;
        const char* help;
        double width;
        double height;
    } sizes[] = {
        { "wider", "rectangle.expand.horizontal", QT_TR_NOOP("Bredare"), widthStep, 0 },
        { "narrower", "rectangle.compress.horizontal", QT_TR_NOOP("Smalare"), -widthStep, 0 },
        { "taller", "rectangle.expand.vertical", QT_TR_NOOP("Högre panel"), 0, heightStep },
        { "lower", "rectangle.compress.vertical", QT_TR_NOOP("Lägre panel"), 0, -heightStep },
    };
    // QT_TR_NOOP only marks the texts for translation; tr() looks them up here. The lambda copies
    // the two steps, because the table is gone once the constructor returns. A true in the last
    // argument makes OverlayController::resize() store the new size.
    for (const auto& size : sizes) {
        SymbolButton* button = addSymbol(QLatin1String(size.name), QLatin1String(size.symbol), tr(size.help));
        connect(button, &QAbstractButton::clicked, this,
            [this, w = size.width, h = size.height] { emit resizeRequested(w, h, true); });
    }

    // 10. The prompter settings.
    SymbolButton* settings
        = addSymbol(QStringLiteral("settings"), QStringLiteral("textformat.size"), tr("Text, radbredd och läslinje"));
    connect(settings, &QAbstractButton::clicked, this, &OverlayControlBar::settingsRequested);

    // 11. Flexible space; 12. the status text at the right end.
    row->addStretch(1);
    m_status = new ThemeText(QString(), ThemeFont::system(11), Color::fixed(warningOrange), this);
    m_status->setObjectName(QStringLiteral("statusText"));
    row->addWidget(m_status);

    // 13. Close.
    SymbolButton* close = addSymbol(QStringLiteral("close"), QStringLiteral("xmark"), QString());
    connect(close, &QAbstractButton::clicked, this, &OverlayControlBar::closeRequested);

    // A null model is allowed: the bar then has no connections, and the calls below leave it with
    // the play symbol, an empty pace and no status.
    if (model) {
        connect(model, &PrompterModel::runningChanged, this, &OverlayControlBar::showRunning);
        connect(model, &PrompterModel::modeChanged, this, &OverlayControlBar::showMode);
        connect(model, &PrompterModel::wpmChanged, this, &OverlayControlBar::showPace);
        connect(model, &PrompterModel::statusMessageChanged, this, &OverlayControlBar::showStatus);
    }
    showRunning();
    showMode();
    showPace();
    showStatus();
}

SymbolButton* OverlayControlBar::addSymbol(const QString& name, const QString& symbol, const QString& help)
{
    auto* button = new SymbolButton(symbol, symbolSize, white, symbolSide, this);
    button->setObjectName(name);
    if (!help.isEmpty())
        button->setToolTip(help);
    m_row->addWidget(button);
    return button;
}

QSize OverlayControlBar::sizeHint() const
{
    // The width comes from the layout; the height is the play button with its padding, 30 + 2 x 8
    // = 46, which gives the capsule a radius of 23.
    return QSize(QWidget::sizeHint().width(), playSide + 2 * endPadding);
}

void OverlayControlBar::setWindowLayout(PrompterWindowLayout layout)
{
    if (m_layout == layout)
        return;
    m_layout = layout;
    m_layoutButton->setSymbol(symbolName(layout));
    m_resetSeparator->setVisible(layout != PrompterWindowLayout::Fullscreen);
    m_resetSize->setVisible(layout != PrompterWindowLayout::Fullscreen);
}

void OverlayControlBar::buildLayoutMenu()
{
    for (PrompterWindowLayout layout : allCases<PrompterWindowLayout>()) {
        QAction* action = m_layoutMenu->addAction(
            QIcon(QPixmap::fromImage(ThemeIcon::image(symbolName(layout), 32, palette().color(QPalette::Text)))),
            label(layout));
        action->setData(rawValue(layout));
        connect(action, &QAction::triggered, this, [this, layout] {
            // The bar takes the new layout before it tells others, so a receiver of layoutPicked
            // that asks windowLayout() gets the picked one.
            setWindowLayout(layout);
            emit layoutPicked(layout);
        });
    }
    // Full screen has no size to forget.
    m_resetSeparator = m_layoutMenu->addSeparator();
    m_resetSize = m_layoutMenu->addAction(tr("Återställ fönsterstorlek"));
    m_resetSize->setData(QStringLiteral("reset"));
    connect(m_resetSize, &QAction::triggered, this, &OverlayControlBar::resetSizeRequested);
    // The same rule as in setWindowLayout(), repeated because that method returns early for the
    // layout the bar was built with. A bar that starts in full screen would otherwise offer the
    // reset entry.
    m_resetSeparator->setVisible(m_layout != PrompterWindowLayout::Fullscreen);
    m_resetSize->setVisible(m_layout != PrompterWindowLayout::Fullscreen);
}

void OverlayControlBar::showRunning()
{
    const bool running = m_model && m_model->running();
    m_play->setSymbol(running ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_modePicker->setEnabled(!running);
}

void OverlayControlBar::showMode()
{
    if (!m_model)
        return;
    const PromptMode mode = m_model->mode();
    const auto& all = allCases<PromptMode>();
    m_modePicker->setCurrentIndex(int(std::find(all.begin(), all.end(), mode) - all.begin()));
    // The stepper is one item in the row, so hiding it takes its label and both buttons away
    // together. The gaps are worked out afterwards because fitSpacing() skips hidden controls.
    m_stepper->setVisible(mode == PromptMode::Wpm || mode == PromptMode::Hybrid);
    fitSpacing();
}

void OverlayControlBar::showPace()
{
    // The cast cuts the fraction off: 142.7 shows as 142.
    if (m_model)
        m_paceLabel->setText(QString::number(qint64(m_model->wpm())));
}

void OverlayControlBar::showStatus()
{
    // Visibility depends on whether there is a message, not on its text, so an empty message still
    // counts as a visible control.
    const std::optional<QString> message = m_model ? m_model->statusMessage() : std::nullopt;
    m_status->setText(message.value_or(QString()));
    m_status->setVisible(message.has_value());
    fitSpacing();
}

void OverlayControlBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitSpacing();
}

void OverlayControlBar::fitSpacing()
{
    int content = 0;
    int controls = 0;
    // isHidden() is used rather than isVisible() because the children of a bar not yet on screen
    // are not visible, while isHidden() stays false for them unless they were hidden themselves;
    // the constructor already needs a right result. The stretch has no widget and is skipped.
    for (int i = 0; i < m_row->count(); ++i) {
        const QWidget* control = m_row->itemAt(i)->widget();
        if (control && !control->isHidden()) {
            content += control->sizeHint().width();
            ++controls;
        }
    }
    const int room = width() - 2 * sidePadding - content;
    // With 10 visible controls that need 560, a width of 700 leaves 700 - 28 - 560 = 112 and a gap
    // of 112 / 10 = 11. A width of 800 would give 21, held to 14, and a width of 560 gives -2,
    // held to 4. The lower bound of 1 keeps an empty row from dividing by zero.
    m_row->setSpacing(std::clamp(room / std::max(1, controls), tightestSpacing, spacing));
}

void OverlayControlBar::stepPace(double step)
{
    // Steps start from the model's own pace and are held to the range: plus at 255 gives 260, and
    // minus at 300 gives 260 rather than 290. The label follows through wpmChanged.
    if (m_model)
        m_model->setWpm(std::clamp(m_model->wpm() + step, slowestPace, fastestPace));
}

void OverlayControlBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, float(capsuleOpacity)));
    const double radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

} // namespace velmora
