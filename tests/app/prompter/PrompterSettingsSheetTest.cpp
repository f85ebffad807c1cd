// ctest-labels: theme
#include "app/prompter/PrompterSettingsSheet.h"

#include "app/prompter/PrompterFontPreview.h"
#include "app/prompter/StoredPrompterPlayback.h"
#include "app/theme/MenuPicker.h"
#include "app/theme/PresetButton.h"
#include "app/theme/StyledButton.h"
#include "app/theme/ThemeSlider.h"
#include "app/theme/ThemeSwitch.h"
#include "app/theme/ValueSlider.h"

#include "PrompterFixture.h"
#include "support/Fontconfig.h"
#include "support/ThemeGrab.h"

#include <QDir>
#include <QFontInfo>
#include <QScrollArea>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace velmora;
using namespace velmora::test;

namespace {

// Drives the settings sheet as a user would and checks both directions: what its controls write to
// the model, and how the controls follow when the model changes. Each test gets a new model and a
// sheet bound to it from SetUp. The model shows what is live and the stored JSON shows what has
// been saved, so a test can tell a change that is only live from one that was written. Controls
// are looked up by accessible name or object name, which makes those names part of what is tested.
class PrompterSettingsSheetTest : public PrompterFixture {
protected:
    void SetUp() override
    {
        model = make(makeScript(30));
        sheet = std::make_unique<PrompterSettingsSheet>(model.get());
    }

    // Empty as long as nothing has been stored under the appearance key, which is how the tests
    // show that no write has happened yet.
    QJsonObject storedAppearance() const { return storedRecord(StoredPrompterAppearance::settingsKey); }

    // Returns the first descendant of type W with this accessible name. A miss is recorded as a
    // failure without ending the test, and null comes back, so a caller that must not go on with
    // null asserts on the result.
    template<typename W> W* find(const QString& accessibleName) const
    {
        for (W* widget : sheet->findChildren<W*>()) {
            if (widget->accessibleName() == accessibleName)
                return widget;
        }
        ADD_FAILURE() << "no control " << accessibleName.toStdString();
        return nullptr;
    }

    // The titles hold letters such as "å", so the bytes are decoded as UTF-8 and not as Latin-1.
    ValueSlider* slider(const char* title) const { return find<ValueSlider>(QString::fromUtf8(title)); }
    MenuPicker* modePicker() const { return sheet->findChild<MenuPicker*>(QStringLiteral("modePicker")); }
    bool shows(const char* objectName) const
    {
        const QWidget* widget = sheet->findChild<QWidget*>(QLatin1String(objectName));
        // isVisibleTo looks at hiding below the sheet only, so the answer does not depend on the
        // sheet itself being on screen. A missing widget also counts as not shown; the tests
        // expect both true and false for each name, so a misspelt name would fail.
        return widget && widget->isVisibleTo(sheet.get());
    }

    // Drags a slider's knob to the end of its track, as a user does.
    static void dragToEnd(ValueSlider* row)
    {
        ThemeSlider* s = row->slider();
        const int y = s->height() / 2;
        QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->width() / 2, y));
        // A drag needs a move between press and release. The last column inside the widget is
        // width - 1, and it takes the value to its maximum: 140 for the size, 260 for the pace,
        // 1.0 for the text width.
        QTest::mouseMove(s, QPoint(s->width() - 1, y));
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() - 1, y));
    }

    // Declared before the sheet because members are destroyed in reverse order: the sheet was
    // given a plain pointer to the model and must go first.
    std::unique_ptr<PrompterModel> model;
    std::unique_ptr<PrompterSettingsSheet> sheet;
};

} // namespace

// Each preset sets exactly its seven values and stores the appearance at once; typeface,
// switches, mode, pace and mirroring stay.
TEST_F(PrompterSettingsSheetTest, APresetSetsItsSevenValuesAndStoresThemAtOnce)
{
    using W = PrompterFontWeight;
    using A = PrompterTextAlignment;
    const struct {
        const char* title;
        // The whole record is compared, so a preset that also touched a switch or the typeface
        // would fail.
        StoredPrompterAppearance expected; // the switches and typeface as set below
    } cases[] = {
        { "Helskärm",
            { 48, PrompterTypeface::Serif, W::Semibold, 1.28, 0.34, 0.82, A::Leading, 0.14, false, true, true } },
        { "På avstånd",
            { 64, PrompterTypeface::Serif, W::Bold, 1.35, 0.42, 0.76, A::Center, 0.18, false, true, true } },
        { "Nära kameran",
            { 34, PrompterTypeface::Serif, W::Semibold, 1.2, 0.28, 0.9, A::Leading, 0.08, false, true, true } },
    };
    model->setTypeface(PrompterTypeface::Serif);
    model->setDimReadText(false);
    model->setShowFocusGuide(true);
    model->setMode(PromptMode::Voice);
    model->setWpm(175);
    model->setMirrored(true);
    sheet->show();
    // The setters above have stored no appearance, so a record found after a click can only come
    // from that click.
    ASSERT_TRUE(storedAppearance().isEmpty());

    // The presets are clicked in turn with no reset between them, so each must overwrite what the
    // one before left. The alignment, for example, goes from Leading to Center and back to
    // Leading.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        PresetButton* button = find<PresetButton>(QString::fromUtf8(c.title));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(model->appearance().values(), c.expected);
        EXPECT_EQ(storedAppearance(), c.expected.toJson());
        EXPECT_EQ(model->mode(), PromptMode::Voice);
        EXPECT_EQ(model->wpm(), 175);
        EXPECT_TRUE(model->mirrored());
    }
    // The controls followed the model.
    EXPECT_EQ(slider("Storlek")->valueText(), QStringLiteral("34 pt"));
    // The last preset clicked has a width of 0.9, shown as a percentage.
    EXPECT_EQ(slider("Radbredd")->valueText(), QStringLiteral("90 %"));
}

// Controls write the model at once; the appearance is stored only when the sheet leaves the
// screen (here by "Klar"), while mode and pace are stored by the model as they change.
TEST_F(PrompterSettingsSheetTest, ControlsWriteTheModelAndLeavingStoresTheAppearance)
{
    sheet->show();
    dragToEnd(slider("Storlek"));
    EXPECT_EQ(model->fontSize(), 140);
    QTest::mouseClick(find<ThemeSwitch>(QStringLiteral("Markera aktuellt ord")), Qt::LeftButton);
    EXPECT_FALSE(model->highlightCurrentWord());
    QTest::mouseClick(find<ThemeSwitch>(QStringLiteral("Spegelvänd för beamsplitter")), Qt::LeftButton);
    EXPECT_TRUE(model->mirrored());
    dragToEnd(slider("Takt"));
    EXPECT_EQ(model->wpm(), 260);
    EXPECT_EQ(storedRecord(StoredPrompterPlayback::settingsKey).value(QStringLiteral("wpm")).toDouble(), 260);
    // The font size and the word highlight have changed in the model by now, but the sheet is
    // still open, so neither has been stored.
    EXPECT_TRUE(storedAppearance().isEmpty());

    // The model's own changes reach the controls.
    model->setLineHeight(1.5);
    EXPECT_EQ(slider("Radavstånd")->valueText(), QStringLiteral("1.50×"));
    // The slider's position is not the value it stands for: a line height of 1.5 sits at position
    // 10.
    EXPECT_EQ(slider("Radavstånd")->slider()->value(), 10);

    QTest::mouseClick(sheet->findChild<StyledButton*>(QStringLiteral("doneButton")), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(storedAppearance().value(QStringLiteral("fontSize")).toDouble(), 140);
    // The fallback is true, so a missing key fails here as well; only a stored false passes.
    EXPECT_FALSE(storedAppearance().value(QStringLiteral("highlightCurrentWord")).toBool(true));
    // Mirroring was switched on above but is not part of the appearance record.
    EXPECT_FALSE(storedAppearance().contains(QStringLiteral("mirrored")));
}

// Changes two appearance values and two settings outside the appearance, so that one click shows
// both what reset reaches and what it leaves alone.
TEST_F(PrompterSettingsSheetTest, ResetBringsBackTheDefaultAppearanceAndKeepsMirroring)
{
    model->setFontSize(90);
    model->setTextAlignment(PrompterTextAlignment::Center);
    model->setMirrored(true);
    model->setMode(PromptMode::Manual);
    sheet->show();
    QTest::mouseClick(sheet->findChild<StyledButton*>(QStringLiteral("resetButton")), Qt::LeftButton);
    EXPECT_EQ(model->appearance().values(), StoredPrompterAppearance());
    // The defaults are stored by the reset itself; "Klar" is not clicked here.
    EXPECT_EQ(storedAppearance(), StoredPrompterAppearance().toJson());
    EXPECT_TRUE(model->mirrored());
    EXPECT_EQ(model->mode(), PromptMode::Manual);
    EXPECT_EQ(slider("Storlek")->valueText(), QStringLiteral("38 pt"));
}

// While the prompter runs the mode cannot be changed and the note says why; the pace, mirroring
// and appearance stay live.
TEST_F(PrompterSettingsSheetTest, TheModePickerIsDisabledWhileRunning)
{
    // A paced mode is needed, because the "Takt" slider dragged further down is hidden in the
    // others.
    model->setMode(PromptMode::Wpm);
    sheet->show();
    EXPECT_TRUE(modePicker()->isEnabled());
    EXPECT_FALSE(shows("runningNote"));

    startNow(*model);
    ASSERT_TRUE(model->running());
    EXPECT_FALSE(modePicker()->isEnabled());
    EXPECT_TRUE(shows("runningNote"));
    // With the picker enabled, this key moves to the next choice, as the pace test shows. Here the
    // mode has to stay as it is.
    QTest::keyClick(modePicker(), Qt::Key_Down);
    EXPECT_EQ(model->mode(), PromptMode::Wpm);
    dragToEnd(slider("Takt"));
    EXPECT_EQ(model->wpm(), 260);
    dragToEnd(slider("Radbredd"));
    EXPECT_EQ(model->textWidth(), 1.0);
    QTest::mouseClick(find<ThemeSwitch>(QStringLiteral("Spegelvänd för beamsplitter")), Qt::LeftButton);
    EXPECT_TRUE(model->mirrored());

    // Runs the event loop until the stop has finished, so the checks below see the stopped state.
    QCoro::waitFor(model->stop());
    EXPECT_TRUE(modePicker()->isEnabled());
    EXPECT_FALSE(shows("runningNote"));
}

// "Takt" only in the modes that move at a pace: fixed pace and hybrid.
TEST_F(PrompterSettingsSheetTest, PaceIsShownOnlyInThePacedModes)
{
    sheet->show();
    const struct {
        PromptMode mode;
        bool pace;
    } cases[] = { { PromptMode::Manual, false }, { PromptMode::Wpm, true }, { PromptMode::Voice, false },
        { PromptMode::Hybrid, true } };
    for (const auto& c : cases) {
        model->setMode(c.mode);
        EXPECT_EQ(shows("paceSlider"), c.pace) << rawValue(c.mode).toStdString();
        // The picker must follow a mode set on the model, not just a choice made in the picker
        // itself.
        EXPECT_EQ(modePicker()->options()[modePicker()->currentIndex()], label(c.mode));
    }
    // Choosing in the picker: from "Manuell" the next choice is "Fast takt".
    model->setMode(PromptMode::Manual);
    QTest::keyClick(modePicker(), Qt::Key_Down);
    EXPECT_EQ(model->mode(), PromptMode::Wpm);
    EXPECT_TRUE(shows("paceSlider"));
    EXPECT_EQ(modePicker()->options(),
        QStringList({ QStringLiteral("Manuell"), QStringLiteral("Fast takt"), QStringLiteral("Röstföljning"),
            QStringLiteral("Hybrid") }));
}

TEST_F(PrompterSettingsSheetTest, ValueTexts)
{
    // Points and pace drop the fraction, so 34.6 gives 34 and 142.9 gives 142. Percentages must
    // round, since cutting 0.57 x 100 would give 56. Multiples keep two decimals.
    const struct {
        QString shown;
        QString expected;
    } cases[] = {
        { PrompterSettingsSheet::pointsText(34.6), QStringLiteral("34 pt") },
        { PrompterSettingsSheet::pointsText(140), QStringLiteral("140 pt") },
        { PrompterSettingsSheet::multipleText(1.2), QStringLiteral("1.20×") },
        { PrompterSettingsSheet::multipleText(0.35), QStringLiteral("0.35×") },
        { PrompterSettingsSheet::percentText(0.9), QStringLiteral("90 %") },
        { PrompterSettingsSheet::percentText(0.57), QStringLiteral("57 %") }, // 0.57 x 100 is 56.99999...
        { PrompterSettingsSheet::percentText(0.29), QStringLiteral("29 %") },
        { PrompterSettingsSheet::paceText(140), QStringLiteral("140 opm") },
        { PrompterSettingsSheet::paceText(142.9), QStringLiteral("142 opm") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, c.expected);

    // The default locale is shared by the whole process, so it is kept here and put back at the
    // end. The checks between are EXPECTs, which do not leave the test early and skip that step.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden)); // a decimal comma locale
    model->setTextWidth(0.57);
    model->setParagraphSpacing(0.35);
    EXPECT_EQ(slider("Radbredd")->valueText(), QStringLiteral("57 %"));
    // Formatting by the Swedish locale would give "0,35×"; the sheet keeps the decimal point.
    EXPECT_EQ(slider("Styckeavstånd")->valueText(), QStringLiteral("0.35×"));
    QLocale::setDefault(before);
}

// The preview's size is the font size x 0.62 within 18...42, in the prompter's typeface and weight,
// centred only for centred text.
TEST_F(PrompterSettingsSheetTest, PreviewFont)
{
    // Worked through: 100 gives 62 and is cut to 42, 20 gives 12.4 and is raised to 18, and 40
    // gives 24.8, which is inside the range and stays.
    const struct {
        double fontSize;
        double preview;
    } sizes[] = { { 100, 42 }, { 20, 18 }, { 40, 24.8 }, { 18, 18 }, { 140, 42 } };
    for (const auto& s : sizes) {
        model->setFontSize(s.fontSize);
        EXPECT_DOUBLE_EQ(PrompterSettingsSheet::previewFontSize(s.fontSize), s.preview);
        // Checks the font the sheet really uses as well as the static calculation. The sheet is
        // never shown in this test, so the model's changes must reach it while hidden.
        EXPECT_DOUBLE_EQ(sheet->previewFont().pointSizeF(), s.preview);
    }

    const struct {
        PrompterTypeface typeface;
        PrompterFontWeight weight;
        const char* family;
        QFont::Weight qtWeight;
    } faces[] = {
        { PrompterTypeface::Serif, PrompterFontWeight::Bold, "serif", QFont::Bold },
        { PrompterTypeface::Monospaced, PrompterFontWeight::Regular, "monospace", QFont::Normal },
        { PrompterTypeface::System, PrompterFontWeight::Medium, "sans-serif", QFont::Medium },
        // No rounded face is installed here, so the rounded typeface falls back to the system one.
        { PrompterTypeface::Rounded, PrompterFontWeight::Semibold, "sans-serif", QFont::DemiBold },
    };
    auto* preview = sheet->findChild<PrompterFontPreview*>();
    ASSERT_TRUE(preview);
    for (const auto& f : faces) {
        model->setTypeface(f.typeface);
        model->setFontWeight(f.weight);
        // QFontInfo gives the family that was matched, not the one asked for. The expected name is
        // looked up through fontconfig too, so the test names no particular installed font.
        EXPECT_EQ(QFontInfo(preview->font()).family(), test::fontconfigFamily(QString::fromLatin1(f.family)));
        EXPECT_EQ(preview->font().weight(), f.qtWeight);
    }
    // The alignment has not been touched up to here, so this is the default.
    EXPECT_FALSE(preview->centred());
    model->setTextAlignment(PrompterTextAlignment::Center);
    EXPECT_TRUE(preview->centred());
}

// Grabs of the whole form in both appearances, for a person to look at.
TEST_F(PrompterSettingsSheetTest, GrabsOfTheSheet)
{
    const QString folder = QStringLiteral(VELMORA_TEST_OUTPUT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Hybrid shows the pace slider and the running state shows the note, so both end up in the
    // grabs.
    model->setMode(PromptMode::Hybrid);
    startNow(*model);
    // Light comes first because the dark palette, once set, stays on the sheet.
    for (const bool dark : { false, true }) {
        if (dark)
            sheet->setPalette(darkPalette());
        sheet->show();
        // Tall enough for the whole form, so the grab shows every section.
        auto* scroll = sheet->findChild<QScrollArea*>();
        // How much of the form does not fit in the viewport. It is negative when there is room to
        // spare, and the max below then keeps the sheet from shrinking.
        const int extra = scroll->widget()->sizeHint().height() - scroll->viewport()->height();
        sheet->resize(sheet->width(), sheet->height() + std::max(0, extra));
        // Lets the pending resize and layout events run before the grab.
        QApplication::processEvents();
        const QImage image = grabImage(*sheet);
        EXPECT_EQ(appearanceOf(*sheet), dark ? Appearance::Dark : Appearance::Light);
        // A pixel close to the bottom left corner, where the sheet's plain background is expected.
        EXPECT_EQ(image.pixelColor(2, image.height() - 2), Color::sBackground().resolved(appearanceOf(*sheet)).rgb());
        const QString path = folder
            + (dark ? QStringLiteral("/prompter-settings-sheet-dark.png")
                    : QStringLiteral("/prompter-settings-sheet.png"));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
    QCoro::waitFor(model->stop());
}
