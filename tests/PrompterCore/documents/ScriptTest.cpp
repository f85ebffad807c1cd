// ctest-labels: scripts
#include "PrompterCore/documents/Script.h"
#include "PrompterCore/documents/PreferredLanguages.h"

#include "platform/clock/VirtualClock.h"
#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Checks how a Script is written to and read from JSON, compared and hashed, and how its locale,
// word count, reading time and built-in samples come out. The JSON tests start from a complete
// script or from a minimal valid object in which one key at a time is replaced or removed, so a
// refusal can be traced to that key. The last test also sets the preferred-languages override,
// which is shared state, and has to clear it before it ends.
const QDateTime created(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC);
const QDateTime updated(QDate(2024, 3, 6), QTime(8, 0, 0), Qt::UTC);

Script makeScript()
{
    // The override is set and the body is not empty, so clearing either one in a later test is a
    // real change.
    return Script { QUuid(QStringLiteral("{6f1c2a34-9b7e-4d21-8a3f-0c5e7d9b1a22}")), QStringLiteral("Intro"),
        QStringLiteral("Hej allihop.\n\nVälkomna."), QStringLiteral("sv-SE"), created, updated };
}

// Holds just the required keys; languageOverride is left out, so the plain object also stands for
// a script without one.
QJsonObject validObject()
{
    return QJsonObject {
        { "id", "6F1C2A34-9B7E-4D21-8A3F-0C5E7D9B1A22" },
        { "title", "Intro" },
        { "body", "Text" },
        { "createdAt", "2024-03-05T10:20:30Z" },
        { "updatedAt", "2024-03-06T08:00:00Z" },
    };
}

// Undefined stands for a missing key, while Null is inserted as a value, so the two cases can be
// tested apart.
Result<Script> decodeWith(const QString& key, const QJsonValue& value)
{
    QJsonObject object = validObject();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return Script::fromJson(object);
}

} // namespace

TEST(ScriptTest, JsonFormRoundTripsWithUpperCaseIdsAndOptionalLanguage)
{
    Script script = makeScript();
    const QJsonObject json = script.toJson();
    // QUuid's own text form is lower case with braces; the JSON form is upper case without them.
    EXPECT_EQ(json.value("id").toString(), QStringLiteral("6F1C2A34-9B7E-4D21-8A3F-0C5E7D9B1A22"));
    EXPECT_EQ(json.value("createdAt").toString(), QStringLiteral("2024-03-05T10:20:30Z"));
    EXPECT_EQ(json.value("languageOverride").toString(), QStringLiteral("sv-SE"));
    // The written dates carry no fraction of a second, so this equality relies on both fixture
    // dates being whole seconds.
    EXPECT_EQ(Script::fromJson(json).value(), script);

    script.languageOverride.reset();
    // QJsonObject returns its keys sorted, hence the alphabetical list. An unset override leaves
    // its key out instead of writing null.
    EXPECT_EQ(script.toJson().keys(), (QStringList { "body", "createdAt", "id", "title", "updatedAt" }));
    EXPECT_EQ(Script::fromJson(script.toJson()).value(), script);
}

TEST(ScriptTest, DatesReadAsReferenceSecondsOrStrictInternetText)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // Numbers count seconds from the start of 2001 in UTC, fractions and negatives included: 1.5
    // is 1500 ms after it, -86400 one day before. A text with an offset is compared as a moment,
    // so 12:20:30+02:00 equals 10:20:30Z.
    const struct {
        QJsonValue value;
        QDateTime expected;
    } good[] = {
        { 0, reference },
        { 1.5, reference.addMSecs(1500) },
        { -86400, reference.addDays(-1) },
        { "2024-03-05T10:20:30Z", created },
        { "2024-03-05T12:20:30+02:00", created },
    };
    for (const auto& c : good) {
        const auto decoded = decodeWith("createdAt", c.value);
        // Stops the test here on failure, because the next line reads the value.
        ASSERT_TRUE(decoded) << decoded.detail().toStdString();
        EXPECT_EQ(decoded.value().createdAt, c.expected) << c.expected.toString(Qt::ISODate).toStdString();
    }

    // In turn: a space for the T, no zone, a fraction of a second, a day February lacks, a word,
    // and nothing. The message must repeat the text unchanged.
    const QString badTexts[] = { "2024-03-05 10:20:30Z", "2024-03-05T10:20:30", "2024-03-05T10:20:30.250Z",
        "2024-02-30T10:20:30Z", "yesterday", "" };
    for (const QString& text : badTexts) {
        const auto decoded = decodeWith("updatedAt", text);
        EXPECT_FALSE(decoded);
        EXPECT_EQ(decoded.detail(), QStringLiteral("Unrecognized date: ") + text);
    }

    // Values that are neither number nor text fail as a text read does, not as a bad date.
    for (const QJsonValue& value : { QJsonValue(true), QJsonValue(QJsonValue::Null), QJsonValue(QJsonObject()) }) {
        const auto decoded = decodeWith("createdAt", value);
        EXPECT_FALSE(decoded);
        EXPECT_TRUE(decoded.detail().startsWith(QStringLiteral("Expected to decode String")))
            << decoded.detail().toStdString();
    }
}

TEST(ScriptTest, DecodingIsStrictAboutKeysAndTypes)
{
    // An id must have its dashes and no braces, in either letter case. QUuid yields the null id
    // for text it can't read, and since the all-zero id has to decode, a null result alone can't
    // signal failure. The 36-character row shows that the right length isn't enough either.
    const struct {
        const char* key;
        QJsonValue value; // Undefined removes the key
        bool decodes;
    } cases[] = {
        { "title", QJsonValue::Undefined, false },
        { "body", 42, false },
        { "createdAt", QJsonValue::Undefined, false },
        { "id", "6f1c2a34-9b7e-4d21-8a3f-0c5e7d9b1a22", true },
        { "id", "{6F1C2A34-9B7E-4D21-8A3F-0C5E7D9B1A22}", false },
        { "id", "6F1C2A349B7E4D218A3F0C5E7D9B1A22", false },
        { "id", "not-a-uuid-at-all-but-36-characters!", false },
        { "id", "00000000-0000-0000-0000-000000000000", true },
        { "languageOverride", QJsonValue::Null, true },
        { "languageOverride", 7, false },
        { "extra", "ignored", true },
    };
    for (const auto& c : cases) {
        const auto decoded = decodeWith(QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(bool(decoded), c.decodes) << c.key << ": " << decoded.detail().toStdString();
        if (!c.decodes) {
            EXPECT_FALSE(decoded.detail().isEmpty());
        }
    }
    // An explicit null reads as no override, not as an empty one.
    EXPECT_FALSE(decodeWith("languageOverride", QJsonValue::Null).value().languageOverride.has_value());
    EXPECT_FALSE(Script::fromJson(QJsonValue(QJsonArray())));
}

TEST(ScriptTest, EqualityAndHashCoverEveryField)
{
    const Script base = makeScript();
    EXPECT_EQ(base, makeScript());
    EXPECT_EQ(qHash(base), qHash(makeScript()));

    // The override is changed in two ways, to none and to an empty string, because both must
    // differ from "sv-SE". One millisecond is enough to make createdAt differ.
    const std::function<void(Script&)> changes[] = {
        [](Script& s) { s.id = QUuid::createUuid(); },
        [](Script& s) { s.title += QLatin1Char('!'); },
        [](Script& s) { s.body.clear(); },
        [](Script& s) { s.languageOverride.reset(); },
        [](Script& s) { s.languageOverride = QString(); },
        [](Script& s) { s.createdAt = s.createdAt.addMSecs(1); },
        [](Script& s) { s.updatedAt = s.updatedAt.addSecs(1); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        // Each change starts from a fresh copy, so no change can hide behind an earlier one.
        Script other = base;
        changes[i](other);
        EXPECT_NE(other, base) << "change " << i;
        // Unequal values may share a hash in general; the check is here to show that each field
        // feeds it.
        EXPECT_NE(qHash(other), qHash(base)) << "change " << i;
    }
}

TEST(ScriptTest, LanguageWordCountAndReadingTime)
{
    Script script = makeScript();
    script.languageOverride = QString();
    EXPECT_EQ(script.locale(), QString()); // an empty override still wins
    script.languageOverride.reset();
    script.body.clear();
    // With neither an override nor any body text, the locale falls back to en-US.
    EXPECT_EQ(script.locale(), QStringLiteral("en-US"));
    EXPECT_EQ(Script::swedishSample(VirtualClock()).locale(), QStringLiteral("sv-SE"));

    script.body = QStringLiteral(" — ... !? \n\n ,; ");
    // Pieces made of punctuation alone are not words, and no words take no time.
    EXPECT_EQ(script.wordCount(), 0);
    EXPECT_EQ(script.estimatedDuration(150), 0.0);

    script.body = QStringLiteral("Ett, två: tre! ").repeated(50); // 150 words
    EXPECT_EQ(script.wordCount(), 150);
    // 150 words at 150 a minute take 60 seconds, at 300 a minute 30. A pace of zero, below zero or
    // NaN gives 0 rather than an infinite, negative or NaN duration.
    const struct {
        double wpm;
        double seconds;
    } paces[] = { { 150, 60 }, { 300, 30 }, { 0, 0 }, { -120, 0 }, { std::numeric_limits<double>::quiet_NaN(), 0 } };
    for (const auto& p : paces)
        EXPECT_DOUBLE_EQ(script.estimatedDuration(p.wpm), p.seconds) << p.wpm;
}

TEST(ScriptTest, SamplesAreMadeOnceAndChosenByTheFirstPreferredLanguage)
{
    // Every virtual clock starts at the same moment, so whichever test makes a sample first, its
    // dates are that moment; a later clock changes nothing.
    VirtualClock clock;
    const Script english = Script::englishSample(clock);
    const Script swedish = Script::swedishSample(clock);
    EXPECT_EQ(english.createdAt, clock.now());
    EXPECT_EQ(swedish.createdAt, clock.now());
    clock.advance(1h);
    // A sample built again would carry dates an hour later, so equality shows that the first one
    // was kept.
    EXPECT_EQ(Script::englishSample(clock), english);
    EXPECT_EQ(Script::swedishSample(clock), swedish);
    EXPECT_NE(english.id, swedish.id);
    EXPECT_EQ(english.title, QStringLiteral("Welcome to Velmora"));
    EXPECT_EQ(swedish.title, QStringLiteral("Välkommen till Velmora"));
    for (const Script& s : { english, swedish }) {
        EXPECT_EQ(s.body.split(QStringLiteral("\n\n")).size(), 4);
        EXPECT_FALSE(s.languageOverride.has_value());
        EXPECT_EQ(s.createdAt, s.updatedAt);
    }
    EXPECT_TRUE(english.body.startsWith(QStringLiteral("Hello and welcome! This is Velmora — a teleprompter")));
    EXPECT_TRUE(swedish.body.endsWith(QStringLiteral("kameran.\n\nLycka till med inspelningen!")));

    // Just the first entry decides, and its language part must be lower-case "sv": in "fi-SV" the
    // letters are a region, and an empty list gives English.
    const struct {
        QStringList languages;
        bool swedish;
    } cases[] = {
        { { "sv-SE", "en-US" }, true },
        { { "sv" }, true },
        { { "SV-se" }, false },
        { { "en-US", "sv-SE" }, false },
        { { "fi-SV" }, false },
        { {}, false },
    };
    for (const auto& c : cases) {
        PreferredLanguages::setOverride(c.languages);
        EXPECT_EQ(PreferredLanguages::prefersSwedish(), c.swedish) << c.languages.join(',').toStdString();
        EXPECT_EQ(Script::sample(clock), c.swedish ? swedish : english);
    }
    // The override outlives the test. The checks above don't return early on failure, so this line
    // is still reached.
    PreferredLanguages::setOverride(std::nullopt);
}
