// ctest-labels: course-records
#include "platform/json/JsonObjectReader.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace velmora;

namespace {

// QJsonDocument::fromJson gives a null document for malformed text, and object() of that is an
// empty object, so a typo in a test's JSON shows up as missing keys and not as a parse error.
JsonObjectReader readerOf(const char* json)
{
    return JsonObjectReader(QJsonDocument::fromJson(json).object());
}

enum class Color { Red, DeepBlue };

// What an optional read answers for a missing or null key: a read that worked, holding nothing.
template<typename T> std::optional<std::optional<T>> readAbsent()
{
    // std::in_place engages the outer optional and leaves the inner one empty. Returning {} or
    // std::nullopt instead would leave the outer one empty, which is how these reads report a
    // failure.
    return std::optional<std::optional<T>>(std::in_place);
}

} // namespace

namespace velmora {
// The specialization has to sit in velmora, next to the primary template, and come before the
// first namedCase<Color> call, which would otherwise instantiate the template without it.
template<> struct CaseNames<Color> {
    static const NamedCases<Color, 2>& cases()
    {
        // A function-local static is built once, on first use, and lives until the program ends,
        // so the reference handed out stays valid. The size 2 has to follow the number of
        // enumerators.
        static const NamedCases<Color, 2> table(
            "Color", { { { Color::Red, "red", nullptr }, { Color::DeepBlue, "deep_blue", nullptr } } });
        return table;
    }
};
} // namespace velmora

TEST(JsonObjectReaderTest, IntegersAreWholeNumbersWithin64Bits)
{
    // The two rows around the upper limit need exact integers: as doubles, 9223372036854775807 and
    // 9223372036854775808 are both 2^63, so a reader that went through double could not accept one
    // and refuse the other. Notation does not matter, only the value: 30.0 and 1e2 are whole.
    const struct {
        const char* json;
        std::optional<qint64> expected;
    } cases[] = {
        { R"({"n": 30})", 30 },
        { R"({"n": 30.0})", 30 },
        { R"({"n": -7})", -7 },
        { R"({"n": 1e2})", 100 },
        { R"({"n": 9223372036854775807})", std::numeric_limits<qint64>::max() },
        { R"({"n": -9223372036854775808})", std::numeric_limits<qint64>::min() },
        { R"({"n": 9223372036854775808})", std::nullopt }, // one beyond the range
        { R"({"n": 1e19})", std::nullopt },
        { R"({"n": 1.5})", std::nullopt },
        { R"({"n": -0.25})", std::nullopt },
        { R"({"n": true})", std::nullopt }, // a boolean is never a number
        { R"({"n": "3"})", std::nullopt },
        { R"({"n": null})", std::nullopt },
        { R"({})", std::nullopt },
    };
    for (const auto& c : cases) {
        // A new reader for each row lets ok() speak of this one read alone, with no failure
        // carried over from the row before.
        JsonObjectReader reader = readerOf(c.json);
        EXPECT_EQ(reader.integer(QStringLiteral("n")), c.expected) << c.json;
        EXPECT_EQ(reader.ok(), c.expected.has_value()) << c.json << ' ' << reader.error().toStdString();
    }
}

TEST(JsonObjectReaderTest, OptionalReadsTakeMissingAndNullAsAbsentButNotTheWrongType)
{
    // Only "b" is in the object, as null; "a" and "c" are missing. The reads below so cover both
    // kinds of absence on one reader, and the single ok() at the end shows that none of them
    // counted as a failure.
    JsonObjectReader absent = readerOf(R"({"b": null})");
    EXPECT_EQ(absent.optionalInteger(QStringLiteral("a")), readAbsent<qint64>());
    EXPECT_EQ(absent.optionalBoolean(QStringLiteral("b")), readAbsent<bool>());
    EXPECT_EQ(absent.optionalUuid(QStringLiteral("c")), readAbsent<QUuid>());
    EXPECT_EQ(absent.integerOr(QStringLiteral("b"), 4), 4);
    EXPECT_EQ(absent.stringOr(QStringLiteral("b"), QStringLiteral("running")), QStringLiteral("running"));
    EXPECT_TRUE(absent.ok());

    // Values that other languages would take for a boolean: 1, 0 and the text "true". None of them
    // is converted.
    const char* wrongTypes[] = { R"({"v": 1})", R"({"v": 0})", R"({"v": "true"})" };
    for (const char* json : wrongTypes) {
        JsonObjectReader reader = readerOf(json);
        // Here std::nullopt is the empty outer optional, a failed read, and so differs from
        // readAbsent<bool>().
        EXPECT_EQ(reader.optionalBoolean(QStringLiteral("v")), std::nullopt) << json;
        EXPECT_FALSE(reader.ok()) << json;
    }
    JsonObjectReader fraction = readerOf(R"({"v": 2.5})");
    // The fallback comes back for a wrong type too, so the returned 0 looks just like an absent
    // key. Only ok() tells the two apart, and callers have to ask it.
    EXPECT_EQ(fraction.integerOr(QStringLiteral("v"), 0), 0);
    EXPECT_FALSE(fraction.ok());
}

TEST(JsonObjectReaderTest, UuidsOnlyInTheHyphenatedFormInEitherCase)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    // The all-zero id is a valid value: its row expects an engaged optional holding a null QUuid.
    // QUuid::fromString returns that same null id for text it cannot parse, so isNull() alone
    // could not tell the zero row from the bad ones. It also takes braces, which are refused here.
    const struct {
        const char* text;
        std::optional<QUuid> expected;
    } cases[] = {
        { "6f9619ff-8b86-d011-b42d-00c04fc964ff", id },
        { "6F9619FF-8B86-D011-B42D-00C04FC964FF", id },
        { "6F9619ff-8b86-D011-b42d-00C04fc964FF", id },
        { "00000000-0000-0000-0000-000000000000", QUuid() },
        { "{6f9619ff-8b86-d011-b42d-00c04fc964ff}", std::nullopt },
        { "6f9619ff8b86d011b42d00c04fc964ff", std::nullopt },
        { "6f9619ff-8b86-d011-b42d-00c04fc964f", std::nullopt },
        { "6f9619ff-8b86-d011-b42d-00c04fc964fg", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        // Each text goes through the static parser and then through a keyed read, so the two
        // cannot drift apart in what they accept.
        EXPECT_EQ(JsonObjectReader::uuidFromText(QString::fromLatin1(c.text)), c.expected) << c.text;
        JsonObjectReader reader(QJsonObject { { QStringLiteral("id"), QString::fromLatin1(c.text) } });
        EXPECT_EQ(reader.uuid(QStringLiteral("id")), c.expected) << c.text;
        EXPECT_EQ(reader.ok(), c.expected.has_value()) << c.text;
    }
}

TEST(JsonObjectReaderTest, NamedCasesMatchExactly)
{
    JsonObjectReader exact = readerOf(R"({"c": "deep_blue"})");
    EXPECT_EQ(exact.namedCase<Color>(QStringLiteral("c")), Color::DeepBlue);
    // A missing key yields the fallback and is no failure, which is why ok() still holds
    // afterwards.
    EXPECT_EQ(exact.namedCaseOr(QStringLiteral("missing"), Color::Red), Color::Red);
    EXPECT_TRUE(exact.ok());

    JsonObjectReader cased = readerOf(R"({"c": "Deep_Blue"})");
    EXPECT_EQ(cased.namedCase<Color>(QStringLiteral("c")), std::nullopt);
    // The whole message is compared: it has to quote the raw text as it was received, with its
    // capitals, and name the key.
    EXPECT_EQ(cased.error(), QStringLiteral("Cannot initialize from invalid raw value \"Deep_Blue\" for key \"c\"."));
}

TEST(JsonObjectReaderTest, NestedRecordsAndListsFailAsAWhole)
{
    JsonObjectReader good = readerOf(R"({"list": [1, 2.0, 3], "none": null})");
    EXPECT_EQ(good.list(QStringLiteral("list"), JsonObjectReader::integerValue), (QList<qint64> { 1, 2, 3 }));
    // An absent list reads as an empty one, whether null or missing, so unlike with
    // optionalInteger the caller cannot tell it from [].
    EXPECT_EQ(good.optionalList(QStringLiteral("none"), JsonObjectReader::integerValue), QList<qint64>());
    EXPECT_EQ(good.optionalList(QStringLiteral("missing"), JsonObjectReader::integerValue), QList<qint64>());
    EXPECT_TRUE(good.ok());

    JsonObjectReader bad = readerOf(R"({"list": [1, 2.5, 3]})");
    EXPECT_EQ(bad.list(QStringLiteral("list"), JsonObjectReader::integerValue), std::nullopt);
    // The index counts from 0, so 2.5, the second element, is index 1. The two good elements
    // around it are not returned.
    EXPECT_TRUE(bad.error().startsWith(QStringLiteral("Under key \"list\", index 1:"))) << bad.error().toStdString();

    JsonObjectReader notAList = readerOf(R"({"list": {"0": 1}})");
    EXPECT_EQ(notAList.list(QStringLiteral("list"), JsonObjectReader::integerValue), std::nullopt);
    EXPECT_FALSE(notAList.ok());

    // A record nested in a record: missing fails, null goes to the record's reader.
    const auto record = [](const QJsonValue& value) {
        // readObject wraps the value in a reader of its own and passes it to the lambda, whose
        // result becomes the record.
        return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<qint64> {
            const auto n = fields.integer(QStringLiteral("n"));
            // This check has to come before *n: after a failed read n is empty, and dereferencing
            // it would be undefined behaviour.
            if (!fields.ok())
                return std::nullopt;
            return *n;
        });
    };
    JsonObjectReader outer = readerOf(R"({"inner": {"n": 4}, "empty": null})");
    EXPECT_EQ(outer.nested(QStringLiteral("inner"), record), 4);
    EXPECT_EQ(outer.optionalNested(QStringLiteral("empty"), record), readAbsent<qint64>());
    EXPECT_TRUE(outer.ok());
    // The same null key that optionalNested just took as absent fails here. This read comes after
    // the ok() check because it leaves an error on the reader.
    EXPECT_EQ(outer.nested(QStringLiteral("empty"), record), std::nullopt);
    // The inner reader's message is kept, with the outer key put in front as its path.
    EXPECT_EQ(outer.error(),
        QStringLiteral("Under key \"empty\": Expected to decode an object but found a null value instead."));
}
