// ctest-labels: prompter
#include "PrompterFixture.h"

#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;

namespace {

const char* const appearanceKey = StoredPrompterAppearance::settingsKey;
// Spelled out, unlike the appearance key taken from the production type, so a changed key in the
// model makes the tests that read or store this record fail.
const char* const playbackKey = "prompterPlayback.v1";

// A complete appearance record that differs from the defaults in every field.
QJsonObject customAppearance()
{
    // Each number lies inside the range the model reads it into, such as 0.76 for a text width
    // between 0.45 and 1.0. The record therefore comes back unchanged and tests can compare it
    // exactly.
    return QJsonObject {
        { QStringLiteral("fontSize"), 64 },
        { QStringLiteral("typeface"), QStringLiteral("serif") },
        { QStringLiteral("fontWeight"), QStringLiteral("bold") },
        { QStringLiteral("lineHeight"), 1.35 },
        { QStringLiteral("paragraphSpacing"), 0.42 },
        { QStringLiteral("textWidth"), 0.76 },
        { QStringLiteral("alignment"), QStringLiteral("center") },
        { QStringLiteral("focusFraction"), 0.18 },
        { QStringLiteral("dimReadText"), false },
        { QStringLiteral("highlightCurrentWord"), false },
        { QStringLiteral("showFocusGuide"), true },
    };
}

// Puts records into the fixture's settings for prompters made afterwards. Store first and call
// make() second: a prompter that is already open keeps its own values when a record changes.
class PrompterModelTest : public PrompterFixture {
protected:
    // Takes raw bytes so that tests can also store text that is not JSON. It is saved as a string,
    // the form in which the tests read it back.
    void storeText(const char* key, const QByteArray& text)
    {
        settings.setValue(QLatin1String(key), QString::fromUtf8(text));
    }
    void storeObject(const char* key, const QJsonObject& object)
    {
        storeText(key, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
};

} // namespace

TEST_F(PrompterModelTest, ANewPrompterHasTheDefaultsAndWritesNothing)
{
    // The spy has to exist before make(), or a write during construction would go uncounted.
    QSignalSpy writes(&settings, &Settings::valueChanged);
    auto model = make(makeScript(5));
    EXPECT_EQ(model->mode(), PromptMode::Hybrid);
    EXPECT_EQ(model->wpm(), 140);
    EXPECT_EQ(model->appearance().values(), StoredPrompterAppearance());
    EXPECT_EQ(model->fontSize(), 38);
    EXPECT_EQ(model->typeface(), PrompterTypeface::Rounded);
    EXPECT_EQ(model->fontWeight(), PrompterFontWeight::Semibold);
    EXPECT_EQ(model->textAlignment(), PrompterTextAlignment::Leading);
    EXPECT_EQ(model->focusFraction(), 0.12);
    EXPECT_FALSE(model->mirrored());
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Inactive);
    // No word has been read yet; token indices start at 0.
    EXPECT_EQ(model->currentTokenIndex(), -1);
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Pausad"));
    EXPECT_EQ(model->engineLabel(), std::nullopt);
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(settings.contains(QLatin1String(appearanceKey)));
    EXPECT_FALSE(settings.contains(QLatin1String(playbackKey)));
}

TEST_F(PrompterModelTest, EnumerationsAreStoredByCaseNameAndShownBySwedishLabels)
{
    // Filled in the order allCases gives, so the expected lists also fix the order of the modes. A
    // new mode needs an entry in both.
    QStringList raw, labels;
    for (PromptMode mode : allCases<PromptMode>()) {
        raw << rawValue(mode);
        labels << label(mode);
        EXPECT_EQ(fromRawValue<PromptMode>(rawValue(mode)), mode);
    }
    EXPECT_EQ(raw, (QStringList { "manual", "wpm", "voice", "hybrid" }));
    EXPECT_EQ(labels, (QStringList { "Manuell", "Fast takt", "Röstföljning", "Hybrid" }));
    // Matching is by exact case, which is also why a stored mode of "Voice" counts as a bad
    // record.
    EXPECT_EQ(fromRawValue<PromptMode>(u"Hybrid"), std::nullopt);
    EXPECT_EQ(label(PrompterTypeface::Monospaced), QStringLiteral("Fast bredd"));
    EXPECT_EQ(rawValue(PrompterFontWeight::Semibold), QStringLiteral("semibold"));
    EXPECT_EQ(label(PrompterTextAlignment::Center), QStringLiteral("Centrerad"));
    EXPECT_TRUE(usesVoice(PromptMode::Voice) && usesVoice(PromptMode::Hybrid));
    EXPECT_FALSE(usesVoice(PromptMode::Manual) || usesVoice(PromptMode::Wpm));
}

TEST_F(PrompterModelTest, AnEqualValueNotifiesNobodyAndStoresNothing)
{
    auto model = make(makeScript(5));
    QSignalSpy sizes(model.get(), &PrompterModel::fontSizeChanged);
    QSignalSpy paces(model.get(), &PrompterModel::wpmChanged);
    QSignalSpy modes(model.get(), &PrompterModel::modeChanged);
    QSignalSpy writes(&settings, &Settings::valueChanged);

    // These are the values a new prompter already has, so the setters have nothing to change.
    model->setFontSize(38);
    model->setWpm(140);
    model->setMode(PromptMode::Hybrid);
    EXPECT_EQ(sizes.count() + paces.count() + modes.count() + writes.count(), 0);

    model->setWpm(150);
    model->setWpm(150);
    EXPECT_EQ(paces.count(), 1);
    EXPECT_EQ(writes.count(), 1) << "a new pace is stored once";
    // The record is written whole: setting only the pace stores the mode with it, here the default
    // hybrid.
    EXPECT_EQ(storedRecord(playbackKey),
        (QJsonObject { { QStringLiteral("mode"), QStringLiteral("hybrid") }, { QStringLiteral("wpm"), 150 } }));

    // The signal goes out at once, but the value reaches settings only when something stores the
    // appearance, such as persistAppearance().
    model->setFontSize(40);
    EXPECT_EQ(sizes.count(), 1);
    EXPECT_EQ(writes.count(), 1) << "appearance alone is not stored";
}

TEST_F(PrompterModelTest, BothRecordsRoundTripThroughSettings)
{
    auto first = make(makeScript(5));
    // Parsed from the same JSON the stored record is compared with below. As it differs from the
    // defaults in every field, a setter missing from this list would show up as a difference.
    const StoredPrompterAppearance look = StoredPrompterAppearance::fromJson(customAppearance()).value();
    first->setFontSize(look.fontSize);
    first->setTypeface(look.typeface);
    first->setFontWeight(look.fontWeight);
    first->setLineHeight(look.lineHeight);
    first->setParagraphSpacing(look.paragraphSpacing);
    first->setTextWidth(look.textWidth);
    first->setTextAlignment(look.textAlignment);
    first->setFocusFraction(look.focusFraction);
    first->setDimReadText(look.dimReadText);
    first->setHighlightCurrentWord(look.highlightCurrentWord);
    first->setShowFocusGuide(look.showFocusGuide);
    first->persistAppearance();
    // No persist call is needed for these two: setting the pace writes the playback record, mode
    // included.
    first->setMode(PromptMode::Voice);
    first->setWpm(175.5);

    EXPECT_EQ(storedRecord(appearanceKey), customAppearance()) << "key \"alignment\", not \"textAlignment\"";
    EXPECT_FALSE(settings.value(QLatin1String(appearanceKey)).toString().contains(QLatin1Char('\n'))) << "compact JSON";

    auto second = make(makeScript(3));
    EXPECT_EQ(second->appearance().values(), look);
    EXPECT_EQ(second->mode(), PromptMode::Voice);
    EXPECT_EQ(second->wpm(), 175.5);
    EXPECT_FALSE(second->mirrored()) << "mirroring is not stored";
}

TEST_F(PrompterModelTest, ABadRecordGivesTheDefaultsAndStaysStored)
{
    // Each variant spoils one field of a complete record. That is enough to discard all of it:
    // without "alignment" the stored size of 64 is not used either, and the prompter opens with
    // the default 38.
    QJsonObject withoutAlignment = customAppearance();
    withoutAlignment.remove(QStringLiteral("alignment"));
    QJsonObject sizeAsText = customAppearance();
    sizeAsText[QStringLiteral("fontSize")] = QStringLiteral("64");
    QJsonObject unknownTypeface = customAppearance();
    unknownTypeface[QStringLiteral("typeface")] = QStringLiteral("comic");
    QJsonObject guideAsNumber = customAppearance();
    guideAsNumber[QStringLiteral("showFocusGuide")] = 1;
    const struct {
        const char* name;
        const char* key;
        QByteArray text;
    } cases[] = {
        { "appearance not JSON", appearanceKey, "{fontSize: 64" },
        { "appearance an array", appearanceKey, "[1, 2]" },
        { "appearance without alignment", appearanceKey, QJsonDocument(withoutAlignment).toJson() },
        { "appearance size as text", appearanceKey, QJsonDocument(sizeAsText).toJson() },
        { "appearance unknown typeface", appearanceKey, QJsonDocument(unknownTypeface).toJson() },
        { "appearance guide as a number", appearanceKey, QJsonDocument(guideAsNumber).toJson() },
        { "playback not JSON", playbackKey, "mode=voice" },
        { "playback unknown mode", playbackKey, R"({"mode":"turbo","wpm":200})" },
        { "playback mode in capitals", playbackKey, R"({"mode":"Voice","wpm":200})" },
        { "playback without pace", playbackKey, R"({"mode":"voice"})" },
        { "playback pace as text", playbackKey, R"({"mode":"voice","wpm":"200"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one settings object, so both keys are cleared; otherwise a record left by
        // an earlier row could decide the result.
        settings.remove(QLatin1String(appearanceKey));
        settings.remove(QLatin1String(playbackKey));
        storeText(c.key, c.text);
        auto model = make(makeScript(5));
        EXPECT_EQ(model->appearance().values(), StoredPrompterAppearance());
        EXPECT_EQ(model->mode(), PromptMode::Hybrid);
        EXPECT_EQ(model->wpm(), 140);
        // Compared as text because some rows are not JSON at all and could not be compared as
        // objects.
        EXPECT_EQ(settings.value(QLatin1String(c.key)).toString().toUtf8(), c.text) << "left where it was";
    }
}

TEST_F(PrompterModelTest, AnAppearanceRecordWithoutTheGuideReadsWithTheGuideOff)
{
    QJsonObject record = customAppearance();
    // A missing guide is tolerated, whereas a missing "alignment" discards the record. The removed
    // value was true, so the false expected below cannot come from the stored data.
    record.remove(QStringLiteral("showFocusGuide"));
    storeObject(appearanceKey, record);
    auto model = make(makeScript(5));
    EXPECT_FALSE(model->showFocusGuide());
    EXPECT_EQ(model->fontSize(), 64);
    EXPECT_EQ(model->textAlignment(), PrompterTextAlignment::Center);
}

TEST_F(PrompterModelTest, StoredAppearanceIsReadIntoTheSheetRangesWithoutWritingBack)
{
    // Out-of-range numbers move to the nearest limit instead of spoiling the record: a size of 500
    // reads as 140 and 4 as 18, while 139.5 is within range and is not rounded.
    const struct {
        const char* key;
        double stored;
        double read;
        // A pointer to the getter of the field under test, so that one loop serves all rows; it
        // fits only const getters returning double.
        double (PrompterModel::*get)() const;
    } cases[] = {
        { "fontSize", 500, 140, &PrompterModel::fontSize },
        { "fontSize", 4, 18, &PrompterModel::fontSize },
        { "fontSize", 139.5, 139.5, &PrompterModel::fontSize },
        { "lineHeight", 3, 1.8, &PrompterModel::lineHeight },
        { "lineHeight", 0.5, 1.0, &PrompterModel::lineHeight },
        { "paragraphSpacing", 0, 0.1, &PrompterModel::paragraphSpacing },
        { "paragraphSpacing", 1.5, 1.0, &PrompterModel::paragraphSpacing },
        { "textWidth", 0.2, 0.45, &PrompterModel::textWidth },
        { "textWidth", 1.2, 1.0, &PrompterModel::textWidth },
        { "focusFraction", -0.3, 0.05, &PrompterModel::focusFraction },
        { "focusFraction", 0.9, 0.65, &PrompterModel::focusFraction },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.stored));
        QJsonObject record = customAppearance();
        record[QLatin1String(c.key)] = c.stored;
        storeObject(appearanceKey, record);
        auto model = make(makeScript(5));
        EXPECT_DOUBLE_EQ(((*model).*c.get)(), c.read);
        // Bold is not the default weight, so this tells the clamping of one field from a fallback
        // to the defaults for the whole record.
        EXPECT_EQ(model->fontWeight(), PrompterFontWeight::Bold) << "the rest of the record is read";
        EXPECT_EQ(storedRecord(appearanceKey), record) << "reading writes nothing back";
    }
}

TEST_F(PrompterModelTest, AStoredPaceOutsideTheRangeIsClampedAndWrittenBack)
{
    // The pace is held between 60 and 260: 300 becomes 260, 20 becomes 60, and 60 lies on the
    // limit and stays.
    const struct {
        const char* mode;
        double stored;
        PromptMode readMode;
        double read;
    } cases[] = {
        { "voice", 300, PromptMode::Voice, 260 },
        { "manual", 20, PromptMode::Manual, 60 },
        { "wpm", 60, PromptMode::Wpm, 60 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        storeObject(
            playbackKey, { { QStringLiteral("mode"), QLatin1String(c.mode) }, { QStringLiteral("wpm"), c.stored } });
        auto model = make(makeScript(5));
        EXPECT_EQ(model->mode(), c.readMode);
        EXPECT_EQ(model->wpm(), c.read);
        // The clamped pace replaces the stored one, unlike an appearance value out of range, which
        // stays in settings as it was. The mode is kept alongside it.
        EXPECT_EQ(storedRecord(playbackKey),
            (QJsonObject { { QStringLiteral("mode"), QLatin1String(c.mode) }, { QStringLiteral("wpm"), c.read } }));
    }
}

TEST_F(PrompterModelTest, SynchronizingCopiesOnlyWhatDiffersAndStoresNothing)
{
    auto rig = make(makeScript(5));
    auto panel = make(makeScript(5));
    QSignalSpy sizes(rig.get(), &PrompterModel::fontSizeChanged);
    QSignalSpy widths(rig.get(), &PrompterModel::textWidthChanged);
    QSignalSpy writes(&settings, &Settings::valueChanged);

    // Both prompters still have the same defaults, so the first call finds no difference and must
    // send no signal.
    rig->synchronizeAppearance(*panel);
    EXPECT_EQ(sizes.count() + widths.count(), 0);

    // Of these four changes only the text width is copied. Mirroring, the mode and the inset
    // override belong to each prompter and must stay as they were on the receiving side.
    panel->setTextWidth(0.6);
    panel->setMirrored(true);
    panel->setMode(PromptMode::Voice);
    panel->setFocusInsetOverride(32);
    // Forgets writes made by the setters above, so that the final count covers synchronizing
    // alone.
    writes.clear();
    rig->synchronizeAppearance(*panel);
    EXPECT_EQ(widths.count(), 1);
    EXPECT_EQ(sizes.count(), 0);
    EXPECT_EQ(rig->textWidth(), 0.6);
    EXPECT_FALSE(rig->mirrored());
    EXPECT_EQ(rig->mode(), PromptMode::Hybrid);
    EXPECT_EQ(rig->focusInsetOverride(), std::nullopt);
    EXPECT_EQ(writes.count(), 0);
}

TEST_F(PrompterModelTest, ResetKeepsMirroringModeAndPaceAndStoresTheDefaultAppearance)
{
    // Stored before the prompter is made, so that it opens with a look the reset has to change.
    storeObject(appearanceKey, customAppearance());
    auto model = make(makeScript(5));
    model->setMirrored(true);
    model->setMode(PromptMode::Wpm);
    model->resetAppearance();
    EXPECT_EQ(model->appearance().values(), StoredPrompterAppearance());
    EXPECT_TRUE(model->mirrored());
    EXPECT_EQ(model->mode(), PromptMode::Wpm);
    // The reset stores its result itself; no persistAppearance() call is needed.
    EXPECT_EQ(storedRecord(appearanceKey), StoredPrompterAppearance().toJson());
    // The guide is written out as false, even though a record without it would read the same.
    EXPECT_EQ(storedRecord(appearanceKey).value(QStringLiteral("showFocusGuide")), QJsonValue(false));
}

TEST_F(PrompterModelTest, ARemoteSizeChangeIsStoredButAnOpenPrompterKeepsItsOwnValue)
{
    // Both are open before the size changes, so the second has already settled on 38.
    auto first = make(makeScript(5));
    auto second = make(makeScript(5));
    // One step is 2 points, so 38 becomes 40, and it is stored at once.
    first->handleRemote(RemoteCommand::Bigger);
    EXPECT_EQ(storedRecord(appearanceKey).value(QStringLiteral("fontSize")), QJsonValue(40));
    EXPECT_EQ(second->fontSize(), 38);
    // A prompter made after the change reads the stored size.
    EXPECT_EQ(make(makeScript(5))->fontSize(), 40);
}

TEST_F(PrompterModelTest, TheReadingLineLiesAtTheFocusShareOrTheOverride)
{
    auto model = makeLaidOut(makeScript(30)); // token 7 begins at 21: its line centre is at 220
    EXPECT_DOUBLE_EQ(model->focusInsetPixels(), 24);
    model->setGeometry(testLayout(1000, 500));
    model->setFocusFraction(0.2);
    // A share of 0.2 of the 500-high view.
    EXPECT_DOUBLE_EQ(model->focusInsetPixels(), 100);

    // Every placement puts the word's line centre on the reading line.
    model->jump(7);
    // The word's line centre at 220 minus the reading line at 100.
    EXPECT_DOUBLE_EQ(model->offset(), 120);
    // The override is a fixed distance that beats the share. In the 900-high view a share of 0.5
    // would put the line at 450, but it stays at 32, so token 7 lands at 220 - 32 = 188.
    model->setFocusInsetOverride(32);
    model->setGeometry(testLayout(1000, 900));
    model->setFocusFraction(0.5);
    EXPECT_DOUBLE_EQ(model->focusInsetPixels(), 32);
    model->jump(7);
    EXPECT_DOUBLE_EQ(model->offset(), 188);
    // Near the top the offset stops at 0.
    model->jump(0);
    // Token 0 has its line centre at 10, above the reading line at 32; the exact offset of -22 is
    // not allowed.
    EXPECT_EQ(model->offset(), 0);
}

TEST_F(PrompterModelTest, MirroringPlacesTheNextWordOrKeepsTheScrolledShare)
{
    auto source = makeLaidOut(makeScript(30));
    auto mirror = makeLaidOut(makeScript(30));
    // The views differ in height so that copying the source's offset would fail: the mirror has to
    // work out the placement from its own geometry.
    mirror->setGeometry(testLayout(10.0 * double(mirror->script().body.size()), 400)); // reading line at 48

    source->jump(10); // token 9 is the current word
    mirror->mirrorReadingPosition(*source);
    EXPECT_EQ(mirror->currentTokenIndex(), 9);
    // The line centre is at 10 x (30 + 1) = 310, and 310 - 48 = 262.
    EXPECT_DOUBLE_EQ(mirror->offset(), 262); // token 10 begins at 30

    // At the last word the last word itself is placed.
    source->seek(10000);
    mirror->mirrorReadingPosition(*source);
    EXPECT_EQ(mirror->currentTokenIndex(), 29);
    // There is no token 30 to place, so token 29 is used: 10 x (106 + 1) - 48 = 1022.
    EXPECT_DOUBLE_EQ(mirror->offset(), 1022); // token 29 begins at 106

    // Before the first word, or without a layout: the share of the scroll range.
    source->restart();
    source->setGeometry(testLayout(1080));
    source->setOffset(500); // half of 1080 - 0.4 x 200
    mirror->setGeometry(testLayout(2160, 400));
    mirror->mirrorReadingPosition(*source);
    EXPECT_EQ(mirror->currentTokenIndex(), -1);
    // The mirror's range is 2160 - 0.4 x 400 = 2000, and half of that is 1000.
    EXPECT_DOUBLE_EQ(mirror->offset(), 1000);
    source->setOffset(5000); // beyond its end
    mirror->mirrorReadingPosition(*source);
    // The share is held at 1, so the mirror stops at the end of its own range; the raw ratio of 5
    // would give 10000.
    EXPECT_DOUBLE_EQ(mirror->offset(), 2000);

    auto unlaid = make(makeScript(30));
    // Only the content height is given, without a function from text positions to heights, so
    // token 10 cannot be placed. The current word is still taken over, but the offset comes from
    // the share: 250 of the source's 1000 is a quarter, and a quarter of 1120 is 280.
    unlaid->setGeometry({ 1200 });
    source->jump(10);
    // Has to follow the jump, which sets an offset of its own.
    source->setOffset(250);
    unlaid->mirrorReadingPosition(*source);
    EXPECT_EQ(unlaid->currentTokenIndex(), 9);
    EXPECT_DOUBLE_EQ(unlaid->offset(), 280);

    // An empty script cannot place a word and leaves the offset alone.
    auto empty = makeLaidOut(makeScript(0));
    // A value other than 0, so that a reset to the top would be noticed.
    empty->setOffset(7);
    empty->mirrorReadingPosition(*source);
    EXPECT_EQ(empty->offset(), 7);
}
