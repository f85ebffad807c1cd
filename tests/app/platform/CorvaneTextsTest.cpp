// ctest-labels: course-records
#include "app/platform/CorvaneAPIErrorBody.h"
#include "app/platform/CorvaneArtifactError.h"
#include "app/platform/CorvaneClientError.h"
#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"
#include "app/platform/CorvaneOAuthError.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>

using namespace velmora;

namespace {

// Qt reads the language variables once per process, so the environment cases run this program
// again with the variable below set: it then only prints the language and ends.
const char* const reportLanguage = "VELMORA_REPORT_CORVANE_LANGUAGE";
// Set while the program's globals are initialised, so in a child process it runs before main() and
// before the test framework can print. The language is then the sole text on the output, ready to
// be compared as it is. In a normal run it is just false.
[[maybe_unused]] const bool reportsLanguage = [] {
    if (!qEnvironmentVariableIsSet(reportLanguage))
        return false;
    std::fputs(qPrintable(CorvaneLanguage::current()), stdout);
    // Needed because _Exit() ends the process without writing out buffered text; the parent would
    // otherwise read nothing.
    std::fflush(stdout);
    std::_Exit(0);
}();

struct Texts {
    QString sv;
    QString en;
};

// The golden table: key, Swedish and English text per line, in the table's order.
struct Golden {
    // Kept beside the hash, which has no order of its own, so that the order of the table can be
    // checked too.
    QStringList keys;
    QHash<QString, Texts> texts;

    // Every language but exactly "sv" gives the English text. An unknown key gives empty texts
    // instead of an error, so a misspelt key shows up as a failed comparison.
    QString text(const char* key, const QString& language) const
    {
        const Texts& found = texts[QLatin1String(key)];
        return language == QLatin1String("sv") ? found.sv : found.en;
    }
};

// Read on first use and then shared by the tests. A file that cannot be opened gives an empty
// table, which the check on the number of keys reports.
const Golden& golden()
{
    static const Golden table = [] {
        Golden read;
        QFile file(QStringLiteral(VELMORA_FIXTURES_DIR "/platform/corvane-texts.tsv"));
        if (!file.open(QIODevice::ReadOnly))
            return read;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QStringList cells = QString::fromUtf8(line).split(u'\t');
            // A line with a missing or extra tab is skipped in silence here. It still does not go
            // unnoticed, because the number of keys is then wrong.
            if (cells.size() != 3)
                continue;
            read.keys.append(cells[0]);
            read.texts.insert(cells[0], { cells[1], cells[2] });
        }
        return read;
    }();
    return table;
}

// Runs this same program as a child with the given variables and returns what it prints. The
// parent's own environment stays untouched, so the cases cannot influence each other or the other
// tests.
QString languageUnder(const QHash<QString, QString>& variables)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removes the language settings of the machine that runs the tests. If one were left, LC_ALL
    // for example, it would override the LANG that a case sets.
    for (const char* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
        environment.remove(QLatin1String(name));
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), *it);
    environment.insert(QLatin1String(reportLanguage), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    // The text returned here matches no language code, so a child that hangs fails its case with a
    // readable message.
    if (!child.waitForFinished(30000))
        return QStringLiteral("<no answer>");
    // Reads standard output alone, so warnings that a library writes to the error stream do not
    // spoil the comparison.
    return QString::fromUtf8(child.readAllStandardOutput());
}

} // namespace

namespace velmora {
// Lives in the namespace of the error type because the test framework finds it by
// argument-dependent lookup. The text is fixed to English, so failure messages read the same on
// every machine.
inline void PrintTo(const CorvaneClientError& error, std::ostream* os)
{
    *os << rawValue(error.kind()).toStdString() << " \"" << error.description(QStringLiteral("en")).toStdString()
        << '"';
}
} // namespace velmora

TEST(CorvaneTextsTest, TableMatchesTheGoldenFile)
{
    const Golden& table = golden();
    // Stops the test when the table was not read in full. With an empty table the loop below would
    // run zero times and pass without checking anything.
    ASSERT_EQ(table.keys.size(), 51);
    // Compares the order as well as the names, so a new text has to go to the same place in the
    // code and in the file.
    EXPECT_EQ(CorvaneL10n::keys(), table.keys);
    for (const QString& key : table.keys) {
        EXPECT_EQ(CorvaneL10n::t(key, QStringLiteral("sv")), table.texts[key].sv) << key.toStdString();
        EXPECT_EQ(CorvaneL10n::t(key, QStringLiteral("en")), table.texts[key].en) << key.toStdString();
        // At most one placeholder in every text.
        for (const QString& text : { table.texts[key].sv, table.texts[key].en })
            EXPECT_LE(text.count(QLatin1String("%@")) + text.count(QLatin1String("%d")), 1) << key.toStdString();
    }
}

TEST(CorvaneTextsTest, LanguageChoosesSwedishByPrefixAndEnglishOtherwise)
{
    const QString offline = QStringLiteral("corvane.error.offline");
    const QString swedish = QStringLiteral("Corvane går inte att nå när du är offline. Din lokala film är trygg.");
    const QString english = QStringLiteral("Corvane cannot be reached while you are offline. Your local film is safe.");
    // Letter case and a region after "sv" make no difference, so "SV" and "sv-SE" are both
    // Swedish. Norwegian and Finnish fall to English like any other language. A key that does not
    // exist comes back as itself, which keeps a missing text visible instead of blank.
    const struct {
        const char* language;
        bool swedish;
    } cases[] = { { "sv", true }, { "sv-SE", true }, { "SV", true }, { "en", false }, { "fi", false }, { "nb", false },
        { "", false } };
    for (const auto& c : cases) {
        EXPECT_EQ(CorvaneL10n::t(offline, QLatin1String(c.language)), c.swedish ? swedish : english) << c.language;
        EXPECT_EQ(CorvaneL10n::t(QStringLiteral("corvane.no.such.key"), QLatin1String(c.language)),
            QStringLiteral("corvane.no.such.key"));
    }

    EXPECT_EQ(CorvaneLanguage::choose({ QStringLiteral("sv-SE"), QStringLiteral("en") }), QStringLiteral("sv"));
    EXPECT_EQ(CorvaneLanguage::choose({ QStringLiteral("SV") }), QStringLiteral("sv"));
    // The first entry alone decides: German before Swedish gives English, although Swedish is in
    // the list.
    EXPECT_EQ(CorvaneLanguage::choose({ QStringLiteral("de"), QStringLiteral("sv") }), QStringLiteral("en"));
    EXPECT_EQ(CorvaneLanguage::choose({ QStringLiteral("C") }), QStringLiteral("en"));
    // An empty list gives Swedish, unlike an empty language name passed to t(), which gives
    // English. The two defaults are separate, so changing one does not change the other.
    EXPECT_EQ(CorvaneLanguage::choose({}), QStringLiteral("sv"));
}

TEST(CorvaneTextsTest, CurrentLanguageFollowsTheEnvironment)
{
    // The variables use the system's own form, so "sv_SE.UTF-8" must come down to "sv" although it
    // has an underscore and an encoding. LANGUAGE may hold several languages parted by colons, and
    // LC_MESSAGES is enough when it is set alone.
    const struct {
        QHash<QString, QString> variables;
        const char* expected;
    } cases[] = {
        { { { QStringLiteral("LANGUAGE"), QStringLiteral("sv_SE") } }, "sv" },
        { { { QStringLiteral("LANG"), QStringLiteral("sv_SE.UTF-8") } }, "sv" },
        { { { QStringLiteral("LANGUAGE"), QStringLiteral("en") } }, "en" },
        { { { QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8") } }, "en" },
        { { { QStringLiteral("LANGUAGE"), QStringLiteral("de") } }, "en" },
        { { { QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8") } }, "en" },
        { { { QStringLiteral("LANGUAGE"), QStringLiteral("nb") } }, "en" },
        { { { QStringLiteral("LANG"), QStringLiteral("nb_NO.UTF-8") } }, "en" },
        // Nothing set: Qt's "C" locale.
        { { { QStringLiteral("LANGUAGE"), QString() }, { QStringLiteral("LANG"), QString() } }, "en" },
        // The first language counts; LC_ALL comes before LANG.
        { { { QStringLiteral("LANGUAGE"), QStringLiteral("de:sv") } }, "en" },
        { { { QStringLiteral("LC_ALL"), QStringLiteral("sv_SE.UTF-8") },
              { QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8") } },
            "sv" },
        { { { QStringLiteral("LC_MESSAGES"), QStringLiteral("sv_SE.UTF-8") } }, "sv" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(languageUnder(c.variables), QLatin1String(c.expected))
            << QStringList(c.variables.keys()).join(u',').toStdString();
}

TEST(CorvaneTextsTest, EveryErrorDescribesItselfWithItsPlaceholderFilled)
{
    const Golden& table = golden();
    // Builds the expected text by filling in the placeholder by hand, so the check does not lean
    // on the formatting it is testing. The key must belong to a text that has a placeholder.
    const auto withArgument = [&table](const char* key, const QString& language, const QString& argument) {
        QString text = table.text(key, language);
        // A search that finds nothing gives -1, so the larger of the two positions is that of the
        // placeholder present. Both forms are two characters long, hence the fixed length below.
        // Replacing by position also leaves any "%@" inside the argument alone.
        const qsizetype at = std::max(text.indexOf(QLatin1String("%@")), text.indexOf(QLatin1String("%d")));
        return text.replace(at, 2, argument);
    };
    const CorvaneAPIErrorBody negativeDelay
        = CorvaneAPIErrorBody::fromJson(QJsonDocument::fromJson(R"({"retry_after": -1.5})").object()).value();
    // A fraction of a second is rounded up, so 2.2 becomes 3 and nobody is told to try again
    // before the server is ready.
    const CorvaneAPIErrorBody roundedDelay
        = CorvaneAPIErrorBody::fromJson(QJsonDocument::fromJson(R"({"retry_after": 2.2})").object()).value();

    for (const QString& language : { QStringLiteral("sv"), QStringLiteral("en") }) {
        const bool sv = language == QLatin1String("sv");
        // Where the server sent a text, it is shown unchanged in both languages, even when it is
        // empty. A delay of 0 is still a delay and is named. Sizes count 1024 to the step:
        // 1073741824 bytes are 1 GB, and 1610612736 are one and a half, written "1,5" in Swedish
        // and "1.5" in English.
        const struct {
            CorvaneClientError error;
            QString expected;
        } cases[] = {
            { CorvaneClientError::unsupportedContract(QStringLiteral("2025-01")),
                withArgument("corvane.error.unsupported_contract", language, QStringLiteral("2025-01")) },
            { CorvaneClientError::api(404, QStringLiteral("not_found"), QStringLiteral("Hittades inte.")),
                QStringLiteral("Hittades inte.") },
            { CorvaneClientError::api(500, QStringLiteral("boom"), QString()), QString() },
            { CorvaneClientError::serverBusy(503, QStringLiteral("busy"), QStringLiteral("Upptagen."), 30),
                QStringLiteral("Upptagen.") },
            { CorvaneClientError::exportFailed(QStringLiteral("bad_video"), QStringLiteral("Trasig film."), true),
                QStringLiteral("Trasig film.") },
            { CorvaneClientError::invalidServerChunkSize(1024), table.text("corvane.error.chunk_size", language) },
            { CorvaneClientError::incompleteReadyResult(QStringLiteral("course_lesson_video")),
                table.text("corvane.error.incomplete_ready", language) },
            { CorvaneClientError::oauthRateLimited(std::nullopt), table.text("corvane.error.rate_limit", language) },
            { CorvaneClientError::oauthRateLimited(30),
                withArgument("corvane.error.rate_limit_seconds", language, QStringLiteral("30")) },
            { CorvaneClientError::oauthRateLimited(0),
                withArgument("corvane.error.rate_limit_seconds", language, QStringLiteral("0")) },
            // A delay below zero is no delay: nobody reads "about -1 seconds".
            { CorvaneClientError::oauthRateLimited(-1), table.text("corvane.error.rate_limit", language) },
            { CorvaneClientError::oauthRateLimited(negativeDelay.retryAfter),
                table.text("corvane.error.rate_limit", language) },
            { CorvaneClientError::oauthRateLimited(roundedDelay.retryAfter),
                withArgument("corvane.error.rate_limit_seconds", language, QStringLiteral("3")) },
            { CorvaneClientError::oauthRateLimited(86400),
                withArgument("corvane.error.rate_limit_seconds", language, QStringLiteral("86400")) },
            { CorvaneClientError::fileTooLarge(1073741824),
                withArgument("corvane.error.file_too_large", language, QStringLiteral("1 GB")) },
            { CorvaneClientError::fileTooLarge(1610612736),
                withArgument("corvane.error.file_too_large", language,
                    sv ? QStringLiteral("1,5 GB") : QStringLiteral("1.5 GB")) },
            { CorvaneClientError::invalidSubtitles(QStringLiteral("rad 3")),
                withArgument("corvane.error.subtitles_invalid", language, QStringLiteral("rad 3")) },
            { CorvaneClientError::handoffStillPaused(QStringLiteral("Kursen är låst.")),
                withArgument("corvane.error.still_paused", language, QStringLiteral("Kursen är låst.")) },
            // The server's text is put in as it is, never read as a format.
            { CorvaneClientError::handoffStillPaused(QStringLiteral("100%d %@ klart")),
                withArgument("corvane.error.still_paused", language, QStringLiteral("100%d %@ klart")) },
            { CorvaneClientError::offline(), table.text("corvane.error.offline", language) },
            { CorvaneClientError::cancelled(), table.text("corvane.cancelled", language) },
            { CorvaneClientError::invalidResponse(), table.text("corvane.error.invalid_response", language) },
            { CorvaneClientError::unauthorized(), table.text("corvane.error.unauthorized", language) },
            { CorvaneClientError::invalidGrant(), table.text("corvane.error.invalid_grant", language) },
            { CorvaneClientError::localFileChanged(), table.text("corvane.error.local_file_changed", language) },
            { CorvaneClientError::oauthRequestTooLarge(), table.text("corvane.error.oauth_too_large", language) },
            { CorvaneClientError::exportQuotaExceeded(), table.text("corvane.error.quota", language) },
            { CorvaneClientError::requestTooLarge(), table.text("corvane.error.request_too_large", language) },
            { CorvaneClientError::subtitlesTooLarge(), table.text("corvane.error.subtitles_too_large", language) },
            { CorvaneClientError::subtitlesNotAllowed(), table.text("corvane.error.subtitles_not_allowed", language) },
            { CorvaneClientError::subtitlesWithAutoTranscribe(),
                table.text("corvane.error.subtitles_and_transcribe", language) },
            { CorvaneClientError::blankLessonTitle(), table.text("corvane.error.blank_title", language) },
            { CorvaneClientError::stillTranscoding(), table.text("corvane.error.still_transcoding", language) },
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.error.description(language), c.expected)
                << language.toStdString() << ' ' << rawValue(c.error.kind()).toStdString();
    }
    // Written out in full, unlike the rows above, to show how the server's sentence and the fixed
    // text read together. The server's own full stop is kept, and exactly one space follows it.
    EXPECT_EQ(CorvaneClientError::handoffStillPaused(QStringLiteral("Stängt.")).description(QStringLiteral("sv")),
        QStringLiteral("Stängt. Corvane har redan hela filmen. Försök igen senare så slutförs överlämningen utan att "
                       "filmen skickas igen."));
}

TEST(CorvaneTextsTest, ErrorsAreEqualWhenCaseAndValuesAre)
{
    // Varies nothing but the delay, so a difference between two of these errors can come from no
    // other field.
    const auto busy = [](qint64 delay) {
        return CorvaneClientError::serverBusy(429, QStringLiteral("rate_limited"), QStringLiteral("Vänta."), delay);
    };
    EXPECT_EQ(busy(30), busy(30));
    EXPECT_NE(busy(30), busy(31));
    // Status, code and text are the same here. The errors still differ because they are of
    // different kinds, and one has a delay.
    EXPECT_NE(CorvaneClientError::api(429, QStringLiteral("rate_limited"), QStringLiteral("Vänta.")), busy(30));
    // The negative delay is dropped when the error is made, not just when it is described, so the
    // two are equal as values.
    EXPECT_EQ(CorvaneClientError::oauthRateLimited(-5), CorvaneClientError::oauthRateLimited(std::nullopt));
    EXPECT_NE(CorvaneClientError::invalidServerChunkSize(1), CorvaneClientError::invalidServerChunkSize(2));
    EXPECT_NE(CorvaneClientError::offline(), CorvaneClientError::cancelled());

    // The failure keeps the error, adds its description as the text for the user, and carries the
    // technical detail in a field of its own, so that "at 3" does not end up in what the user
    // reads.
    const Failure<CorvaneClientError> failure = CorvaneClientError::invalidResponse().failure(QStringLiteral("at 3"));
    EXPECT_EQ(failure.kind, CorvaneClientError::invalidResponse());
    EXPECT_EQ(failure.userText, CorvaneClientError::invalidResponse().description());
    EXPECT_EQ(failure.detail, QStringLiteral("at 3"));
}

TEST(CorvaneTextsTest, SignInAndFilmErrorsDescribeThemselves)
{
    const Golden& table = golden();
    for (const QString& language : { QStringLiteral("sv"), QStringLiteral("en") }) {
        using K = CorvaneOAuthError::Kind;
        // Pairs each error with its key in the golden table. A denial is made through its own
        // function because it carries the server's code; the other kinds need no more than the
        // kind itself.
        const struct {
            CorvaneOAuthError error;
            const char* key;
        } cases[] = {
            { CorvaneOAuthError::authorizationDenied(QStringLiteral("access_denied")), "corvane.oauth.access_denied" },
            { CorvaneOAuthError(K::RandomGenerationFailed), "corvane.oauth.random_failed" },
            { CorvaneOAuthError(K::InvalidAuthorizeURL), "corvane.oauth.invalid_url" },
            { CorvaneOAuthError(K::InvalidCallback), "corvane.oauth.invalid_callback" },
            { CorvaneOAuthError(K::StateMismatch), "corvane.oauth.state_mismatch" },
            { CorvaneOAuthError(K::MissingCode), "corvane.oauth.missing_code" },
            { CorvaneOAuthError(K::BrowserOpenFailed), "corvane.oauth.browser_failed" },
            { CorvaneOAuthError(K::ListenerFailed), "corvane.oauth.listener_failed" },
            { CorvaneOAuthError(K::CallbackTimedOut), "corvane.oauth.timed_out" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.error.description(language), table.text(c.key, language)) << c.key;

        // Any other code, one that differs only in letter case too, is shown in the text.
        for (const QString& code : { QStringLiteral("Access_Denied"), QStringLiteral("server_error") }) {
            // The exact code "access_denied" has a text of its own, while other codes are put into
            // a general one. "Access_Denied" counts as another code, since the comparison respects
            // letter case.
            QString expected = table.text("corvane.oauth.denied", language);
            expected.replace(QLatin1String("%@"), code);
            EXPECT_EQ(CorvaneOAuthError::authorizationDenied(code).description(language), expected);
        }

        EXPECT_EQ(describe(CorvaneArtifactError::UnreadableFile, language),
            table.text("corvane.error.unreadable_file", language));
        EXPECT_EQ(
            describe(CorvaneArtifactError::EmptyFile, language), table.text("corvane.error.empty_file", language));
        EXPECT_EQ(describe(CorvaneArtifactError::UnsupportedContentType, language),
            table.text("corvane.error.unsupported_type", language));
    }
    // The code of a denial takes part in the comparison, so two denials are equal only when the
    // server gave the same reason.
    EXPECT_NE(CorvaneOAuthError::authorizationDenied(QStringLiteral("a")),
        CorvaneOAuthError::authorizationDenied(QStringLiteral("b")));
}
