/*
 * Builds the prompter's settings dialog as a fixed header above a scrolling form, and wires its
 * controls to the model and its appearance. The bind helpers give a control two connections: user
 * input goes to a setter, and the change signal brings the property back, so presets and resets
 * reach the controls without extra code. The preview, the note about pausing and the pace row
 * follow model signals through small show functions, which buildForm also calls once for the
 * starting state. Edits take effect at once, while persistAppearance runs after a preset and when
 * the dialog goes away.
 */
#include "app/prompter/PrompterSettingsSheet.h"

#include "app/prompter/PrompterAppearance.h"
#include "app/prompter/PrompterCanvas.h"
#include "app/prompter/PrompterFontPreview.h"
#include "app/prompter/PrompterModel.h"
#include "app/prompter/StoredPrompterAppearance.h"
#include "app/prompter/StoredPrompterPlayback.h"
#include "app/theme/AmberButtonStyle.h"
#include "app/theme/Color.h"
#include "app/theme/FormSection.h"
#include "app/theme/MenuPicker.h"
#include "app/theme/PresetButton.h"
#include "app/theme/SegmentedPicker.h"
#include "app/theme/SoftButtonStyle.h"
#include "app/theme/StyledButton.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeSwitch.h"
#include "app/theme/ThemeText.h"
#include "app/theme/ValueSlider.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

using Stored = StoredPrompterAppearance;
using Playback = StoredPrompterPlayback;

// Binds a control to a property of the prompter or its appearance: the control shows the
// property and follows its changes, and the user's changes write the property (whose setter
// ignores an equal value, so nothing echoes).
template<typename Object, typename Changed>
void bind(
    ValueSlider* slider, Object* object, double (Object::*get)() const, void (Object::*set)(double), Changed changed)
{
    // The value is set before anything is connected, so opening the sheet cannot write to the
    // object.
    slider->setValue((object->*get)());
    // The object is the context here and the slider is in the next connection, so each connection
    // ends with the party whose raw pointer its slot would use.
    QObject::connect(slider, &ValueSlider::valueChanged, object, [object, set](double v) { (object->*set)(v); });
    QObject::connect(object, changed, slider, [slider, object, get] { slider->setValue((object->*get)()); });
}

// Same pattern for an on/off property: load the state first, then connect both directions, with
// the receiver as context each time.
template<typename Object, typename Changed>
void bind(ThemeSwitch* toggle, Object* object, bool (Object::*get)() const, void (Object::*set)(bool), Changed changed)
{
    toggle->setChecked((object->*get)());
    QObject::connect(toggle, &ThemeSwitch::clicked, object, [object, set](bool on) { (object->*set)(on); });
    QObject::connect(object, changed, toggle, [toggle, object, get] { toggle->setChecked((object->*get)()); });
}

// Translates between a picker's row number and an enumeration value through allCases<E>(). The
// picker must have been filled by labels<E>() for the same E, since both rely on that one order;
// another order would make a row write the wrong value.
template<NamedEnumeration E, typename Object, typename Changed>
void bind(ChoicePicker* picker, Object* object, E (Object::*get)() const, void (Object::*set)(E), Changed changed)
{
    // For PrompterTextAlignment, Leading gives 0 and Center gives 1. A value absent from the list
    // would give the number of cases, one past the last row.
    auto index = [object, get] {
        const auto& all = allCases<E>();
        return int(std::find(all.begin(), all.end(), (object->*get)()) - all.begin());
    };
    picker->setCurrentIndex(index());
    QObject::connect(
        picker, &ChoicePicker::activated, object, [object, set](int i) { (object->*set)(allCases<E>()[size_t(i)]); });
    QObject::connect(object, changed, picker, [picker, index] { picker->setCurrentIndex(index()); });
}

// The labels of all cases of E, in their order.
template<NamedEnumeration E> QStringList labels()
{
    // Row i of the result must name allCases<E>()[i], because bind turns an activated row back
    // into a value by that index.
    QStringList result;
    for (E value : allCases<E>())
        result << label(value);
    return result;
}

} // namespace

const std::array<PrompterSettingsSheet::Preset, 3>& PrompterSettingsSheet::presets()
{
    using W = PrompterFontWeight;
    using A = PrompterTextAlignment;
    // Entries are filled by position in the order of Preset's fields, so in the first one 34 is
    // the font size, 1.2 the line height, 0.28 the paragraph spacing, 0.9 the text width and 0.08
    // the focus fraction. The titles are only marked for translation here; buildForm passes them
    // to tr(). The table is static because the preset buttons keep references into it.
    static const std::array<Preset, 3> table { {
        { QT_TRANSLATE_NOOP("velmora::PrompterSettingsSheet", "Nära kameran"), "video.fill", 34, W::Semibold, 1.2, 0.28,
            0.9, A::Leading, 0.08 },
        { QT_TRANSLATE_NOOP("velmora::PrompterSettingsSheet", "Helskärm"), "rectangle.inset.filled", 48, W::Semibold,
            1.28, 0.34, 0.82, A::Leading, 0.14 },
        { QT_TRANSLATE_NOOP("velmora::PrompterSettingsSheet", "På avstånd"), "eye.fill", 64, W::Bold, 1.35, 0.42, 0.76,
            A::Center, 0.18 },
    } };
    return table;
}

PrompterSettingsSheet::PrompterSettingsSheet(PrompterModel* model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    setWindowTitle(tr("Prompterinställningar"));
    setMinimumSize(520, 680);
    setSizeGripEnabled(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stored as well as added to the layout, because paintEvent reads its geometry to place the
    // hairline.
    m_header = buildHeader();
    column->addWidget(m_header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the viewport unfilled, the background that paintEvent draws on the dialog shows through
    // behind the form.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(buildForm());
    // Has to come after setWidget(), which turns automatic background filling on for the widget it
    // is given.
    scroll->widget()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    resize(minimumSize());
}

PrompterSettingsSheet::~PrompterSettingsSheet()
{
    // Leaving the screen with the sheet itself (its window closed by its owner) stores too.
    if (isVisible() && m_model)
        m_model->persistAppearance();
}

QWidget* PrompterSettingsSheet::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 12, 10);
    row->addWidget(
        new ThemeText(tr("Prompterinställningar"), ThemeFont::system(15, QFont::DemiBold), Color::sText(), header), 1);
    auto* done = new StyledButton(tr("Klar"), AmberButtonStyle(true), header);
    done->setObjectName(QStringLiteral("doneButton"));
    // Accepting hides the dialog, and hideEvent then stores the appearance, so the button needs no
    // store of its own.
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
    return header;
}

QWidget* PrompterSettingsSheet::buildForm()
{
    auto* form = new QWidget;
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(20, 8, 20, 20);
    sections->setSpacing(18);
    PrompterModel* model = m_model;
    // Without a model the form stays empty and the row pointers stay null. That holds together
    // because showRunning, showMode and showPreview are connected and first called further down,
    // after their widgets exist.
    if (!model)
        return form;
    // The appearance controls edit the prompter's appearance, which other prompters may show too.
    PrompterAppearance* look = &model->appearance();
    using Look = PrompterAppearance;

    // Preview.
    auto* preview = new FormSection(tr("Förhandsvisning"), form);
    m_preview = new PrompterFontPreview(tr("Velmora följer dig, rad för rad."));
    preview->addRow(m_preview);
    sections->addWidget(preview);
    // These four signals cover what showPreview reads: typeface, weight and size for the font,
    // alignment for the centring. Line height and the other spacings do not affect the preview.
    for (auto changed :
        { &Look::typefaceChanged, &Look::fontWeightChanged, &Look::fontSizeChanged, &Look::textAlignmentChanged })
        connect(look, changed, this, &PrompterSettingsSheet::showPreview);
    showPreview();

    // Presets.
    auto* quick = new FormSection(tr("Snabbval"), form);
    auto* presetRow = new QWidget;
    auto* presetLayout = new QHBoxLayout(presetRow);
    presetLayout->setContentsMargins(0, 0, 0, 0);
    presetLayout->setSpacing(8);
    for (const Preset& preset : presets()) {
        auto* button = new PresetButton(tr(preset.title), QString::fromLatin1(preset.symbol), presetRow);
        // The preset is captured by reference, which outlives the loop because presets() returns a
        // static table.
        connect(button, &QAbstractButton::clicked, this, [this, &preset] { applyPreset(preset); });
        presetLayout->addWidget(button, 1, Qt::AlignVCenter);
    }
    quick->addRow(presetRow);
    sections->addWidget(quick);

    // Text.
    auto* text = new FormSection(tr("Text"), form);
    auto* size = new ValueSlider(tr("Storlek"), Stored::minimumFontSize, Stored::maximumFontSize, 1, pointsText);
    bind(size, look, &Look::fontSize, &Look::setFontSize, &Look::fontSizeChanged);
    text->addRow(size);
    auto* typeface = new MenuPicker(labels<PrompterTypeface>());
    bind(typeface, look, &Look::typeface, &Look::setTypeface, &Look::typefaceChanged);
    text->addRow(tr("Typsnitt"), typeface);
    auto* weight = new MenuPicker(labels<PrompterFontWeight>());
    bind(weight, look, &Look::fontWeight, &Look::setFontWeight, &Look::fontWeightChanged);
    text->addRow(tr("Vikt"), weight);
    auto* alignment = new SegmentedPicker(labels<PrompterTextAlignment>());
    bind(alignment, look, &Look::textAlignment, &Look::setTextAlignment, &Look::textAlignmentChanged);
    text->addRow(tr("Justering"), alignment);
    auto* lineHeight
        = new ValueSlider(tr("Radavstånd"), Stored::minimumLineHeight, Stored::maximumLineHeight, 0.05, multipleText);
    bind(lineHeight, look, &Look::lineHeight, &Look::setLineHeight, &Look::lineHeightChanged);
    text->addRow(lineHeight);
    auto* paragraph = new ValueSlider(
        tr("Styckeavstånd"), Stored::minimumParagraphSpacing, Stored::maximumParagraphSpacing, 0.05, multipleText);
    bind(paragraph, look, &Look::paragraphSpacing, &Look::setParagraphSpacing, &Look::paragraphSpacingChanged);
    text->addRow(paragraph);
    auto* width
        = new ValueSlider(tr("Radbredd"), Stored::minimumTextWidth, Stored::maximumTextWidth, 0.05, percentText);
    bind(width, look, &Look::textWidth, &Look::setTextWidth, &Look::textWidthChanged);
    text->addRow(width);
    sections->addWidget(text);

    // Reading line.
    auto* reading = new FormSection(tr("Läslinje"), form);
    auto* focus = new ValueSlider(
        tr("Placering från toppen"), Stored::minimumFocusFraction, Stored::maximumFocusFraction, 0.05, percentText);
    bind(focus, look, &Look::focusFraction, &Look::setFocusFraction, &Look::focusFractionChanged);
    reading->addRow(focus);
    // Pairs each switch title with its getter, setter and change signal, so one loop can bind them
    // all. The three pointers in a row must belong to the same property, or the switch would show
    // one setting and write another.
    const struct {
        const QString title;
        bool (Look::*get)() const;
        void (Look::*set)(bool);
        void (Look::*changed)();
    } switches[] = {
        { tr("Visa diskret läslinje"), &Look::showFocusGuide, &Look::setShowFocusGuide, &Look::showFocusGuideChanged },
        { tr("Markera aktuellt ord"), &Look::highlightCurrentWord, &Look::setHighlightCurrentWord,
            &Look::highlightCurrentWordChanged },
        { tr("Tona ned läst text"), &Look::dimReadText, &Look::setDimReadText, &Look::dimReadTextChanged },
    };
    for (const auto& s : switches) {
        auto* toggle = new ThemeSwitch(s.title);
        bind(toggle, look, s.get, s.set, s.changed);
        reading->addRow(toggle);
    }
    sections->addWidget(reading);

    // Running.
    auto* running = new FormSection(tr("Körning"), form);
    m_modePicker = new MenuPicker(labels<PromptMode>());
    m_modePicker->setObjectName(QStringLiteral("modePicker"));
    // Mode, pace and mirroring bind to the model itself, unlike the controls above, which bind to
    // its appearance object.
    bind(m_modePicker, model, &PrompterModel::mode, &PrompterModel::setMode, &PrompterModel::modeChanged);
    running->addRow(tr("Läge"), m_modePicker);
    auto* note = new ThemeText(tr("Pausa för att byta läge."), ThemeFont::system(11), Color::sSecondary());
    note->setObjectName(QStringLiteral("runningNote"));
    // The row returned by addRow is kept rather than the text, so that showRunning hides the whole
    // row. The pace row is kept for showMode in the same way.
    m_runningNoteRow = running->addRow(note);
    auto* pace = new ValueSlider(tr("Takt"), Playback::minimumWPM, Playback::maximumWPM, 5, paceText);
    pace->setObjectName(QStringLiteral("paceSlider"));
    bind(pace, model, &PrompterModel::wpm, &PrompterModel::setWpm, &PrompterModel::wpmChanged);
    m_paceRow = running->addRow(pace);
    auto* mirrored = new ThemeSwitch(tr("Spegelvänd för beamsplitter"));
    bind(mirrored, model, &PrompterModel::mirrored, &PrompterModel::setMirrored, &PrompterModel::mirroredChanged);
    running->addRow(mirrored);
    sections->addWidget(running);
    connect(model, &PrompterModel::runningChanged, this, &PrompterSettingsSheet::showRunning);
    connect(model, &PrompterModel::modeChanged, this, &PrompterSettingsSheet::showMode);
    // The signals report later changes only, so both functions run once here to match the model's
    // present state. They need the mode picker and both rows, and so must stay below their
    // creation.
    showRunning();
    showMode();

    // Reset.
    auto* reset = new FormSection(QString(), form);
    auto* resetButton = new StyledButton(tr("Återställ läsutseendet"), SoftButtonStyle());
    resetButton->setObjectName(QStringLiteral("resetButton"));
    // Goes straight to the model; the controls and the preview catch up through the change signals
    // connected above.
    connect(resetButton, &QAbstractButton::clicked, model, &PrompterModel::resetAppearance);
    auto* resetRow = new QWidget;
    auto* resetLayout = new QHBoxLayout(resetRow);
    resetLayout->setContentsMargins(0, 0, 0, 0);
    resetLayout->addWidget(resetButton);
    resetLayout->addStretch(1);
    reset->addRow(resetRow);
    reset->setFooter(tr("Text, radbredd och läslinje sparas på den här enheten. Spegling och körläge kan skilja sig "
                        "mellan olika riggar."));
    sections->addWidget(reset);
    sections->addStretch(1);
    return form;
}

QFont PrompterSettingsSheet::previewFont() const
{
    // Falls back to the dialog's own font once the model is gone.
    if (!m_model)
        return font();
    const PrompterAppearance& look = m_model->appearance();
    return PrompterCanvas::prompterFont(previewFontSize(look.fontSize()), look.typeface(), look.fontWeight());
}

double PrompterSettingsSheet::previewFontSize(double fontSize)
{
    // Keeps the sample readable and within its space at the extremes: 48 becomes 29.76, 25 would
    // be 15.5 and is raised to 18, and 70 would be 43.4 and is lowered to 42.
    return std::clamp(fontSize * 0.62, 18.0, 42.0);
}

QString PrompterSettingsSheet::pointsText(double fontSize)
{
    return tr("%1 pt").arg(qint64(std::trunc(fontSize)));
}

QString PrompterSettingsSheet::multipleText(double multiple)
{
    // QString::number writes a decimal point whatever the user's locale is.
    return QString::number(multiple, 'f', 2) + QChar(0x00D7);
}

QString PrompterSettingsSheet::percentText(double share)
{
    // Rounded, not truncated: 0.57 x 100 is a hair below 57 in binary.
    return tr("%1 %").arg(std::llround(share * 100));
}

QString PrompterSettingsSheet::paceText(double wpm)
{
    // The fraction is dropped, not rounded: 142.9 gives "142 opm".
    return tr("%1 opm").arg(qint64(std::trunc(wpm)));
}

void PrompterSettingsSheet::applyPreset(const Preset& preset)
{
    // The model is held weakly and may have been destroyed while the sheet is still open.
    if (!m_model)
        return;
    PrompterAppearance& look = m_model->appearance();
    // Each setter announces its own change, so the prompter, the bound controls and the preview
    // follow step by step. The typeface is not part of a preset and keeps the user's choice.
    look.setFontSize(preset.fontSize);
    look.setFontWeight(preset.fontWeight);
    look.setLineHeight(preset.lineHeight);
    look.setParagraphSpacing(preset.paragraphSpacing);
    look.setTextWidth(preset.textWidth);
    look.setTextAlignment(preset.textAlignment);
    look.setFocusFraction(preset.focusFraction);
    // Stored once, after the last setter, so that what is saved is the complete preset and not a
    // mixture with the earlier values.
    m_model->persistAppearance();
}

void PrompterSettingsSheet::showRunning()
{
    // A missing model counts as not running, which leaves the picker enabled and the note hidden.
    const bool running = m_model && m_model->running();
    m_modePicker->setEnabled(!running);
    m_runningNoteRow->setVisible(running);
}

void PrompterSettingsSheet::showMode()
{
    // The words-per-minute setting is offered in these two modes; in other modes, or with no
    // model, the row is hidden while the model keeps its pace value.
    const bool paced = m_model && (m_model->mode() == PromptMode::Wpm || m_model->mode() == PromptMode::Hybrid);
    m_paceRow->setVisible(paced);
}

void PrompterSettingsSheet::showPreview()
{
    if (!m_model)
        return;
    m_preview->setPreviewFont(previewFont());
    // The preview knows centred or not, so an alignment other than Center is shown as not centred.
    m_preview->setCentred(m_model->textAlignment() == PrompterTextAlignment::Center);
}

void PrompterSettingsSheet::hideEvent(QHideEvent* event)
{
    // Accepting, rejecting and closing the dialog all end in a hide, so this one place covers
    // them. The destructor handles the case where the sheet is destroyed while visible.
    if (m_model)
        m_model->persistAppearance();
    QDialog::hideEvent(event);
}

void PrompterSettingsSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Colours are resolved against this widget at every paint rather than kept, so a repaint picks
    // up the current theme.
    painter.fillRect(rect(), Color::sBackground().resolved(*this));
    painter.setPen(Color::sHairline().resolved(*this));
    // QRect::bottom() is top + height - 1, so the line lies on the header's last pixel row: a
    // header 50 high at the top gives y = 49.
    const int y = m_header->geometry().bottom();
    painter.drawLine(0, y, width(), y);
}

} // namespace velmora
