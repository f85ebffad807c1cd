// ctest-labels: import
#include "PrompterCore/text/MarkdownImport.h"

#include "support/QtPrinters.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using namespace velmora;

namespace {

// The replacements as regular expressions, applied to each line in this order; every match of
// a line is replaced.
const char16_t* const rules[][2] = {
    { u"^#{1,6}\\s+", u"" },
    { u"^\\s*[-*+]\\s+", u"" },
    { u"^\\s*\\d+\\.\\s+", u"" },
    { u"\\*\\*([^*]+)\\*\\*", u"$1" },
    { u"\\*([^*]+)\\*", u"$1" },
    { u"!\\[([^\\]]*)\\]\\([^)]*\\)", u"$1" },
    { u"\\[([^\\]]+)\\]\\([^)]*\\)", u"$1" },
};

// One line through ICU's regular expressions: what the scanners must agree with.
QString referenceLine(const QString& line)
{
    // Compiled on the first call and kept for the 20,000 lines that follow. The vector keeps the
    // order of the rules, because index i below pairs a pattern with its replacement.
    static const std::vector<std::unique_ptr<icu::RegexPattern>> patterns = [] {
        std::vector<std::unique_ptr<icu::RegexPattern>> compiled;
        for (const auto& rule : rules) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parse {};
            // compile hands ownership to the caller, so the pointer goes straight into a
            // unique_ptr.
            compiled.emplace_back(icu::RegexPattern::compile(icu::UnicodeString(rule[0]), parse, status));
            EXPECT_TRUE(U_SUCCESS(status));
        }
        return compiled;
    }();
    // Qt and ICU both hold UTF-16, so the units are taken over without conversion, surrogate pairs
    // included.
    icu::UnicodeString text(reinterpret_cast<const UChar*>(line.utf16()), int32_t(line.size()));
    for (size_t i = 0; i < patterns.size(); ++i) {
        // ICU calls do nothing once their status holds an error, so each rule starts with a fresh
        // one.
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(patterns[i]->matcher(text, status));
        // Each rule works on what the one before left. "# - 1. nested marks" becomes "- 1. nested
        // marks", then "1. nested marks", then "nested marks"; another order could leave markers
        // behind.
        text = matcher->replaceAll(icu::UnicodeString(rules[i][1]), status);
        EXPECT_TRUE(U_SUCCESS(status));
    }
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

TEST(MarkdownImportTest, RemovesTheMarkersAndKeepsTheRest)
{
    // Two rows depend on the order of the rules. "* * *" loses its first star and blank as a
    // bullet, and the remaining "* *" is emphasis around a blank, which leaves " ". In "***d***"
    // the bold rule takes the inner "**d**" first, and the emphasis rule then takes "*d*".
    const struct {
        const char16_t* text;
        const char16_t* stripped;
    } cases[] = {
        { u"# Welcome\n- **Bold** start of a bullet", u"Welcome\nBold start of a bullet" },
        { u"###### Six\n####### Seven\n#Word", u"Six\n####### Seven\n#Word" },
        { u"  * star\n+\ttab\n-dash\n--- rule", u"star\ntab\n-dash\n--- rule" },
        { u"12. Twelfth\n3.No blank\n\u0663. Arabic-Indic three", u"Twelfth\n3.No blank\nArabic-Indic three" },
        { u"# - 1. nested marks", u"nested marks" },
        { u"* * *", u" " },
        { u"a *b* **c** ***d***", u"a b c d" },
        { u"![](pic.png) and ![Alt](pic.png) [link](https://x) [](empty) [no target]",
            u" and Alt link [](empty) [no target]" },
        { u"_under_ `code` > quote | table | <b>html</b>", u"_under_ `code` > quote | table | <b>html</b>" },
        // Every line end becomes "\n"; a carriage return with a line feed is one line end, a
        // carriage return alone is one too, and blank lines stay.
        { u"# One\r\n\r\n- two\r- three\r\n", u"One\n\ntwo\nthree\n" },
        { u"a\u2028b\u2029c\u0085d\fe\vf", u"a\nb\nc\nd\ne\nf" },
        { u"\n\n  untrimmed  \n\n", u"\n\n  untrimmed  \n\n" },
        { u"", u"" },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(MarkdownImport::stripMarkdown(text), QString::fromUtf16(c.stripped)) << text.toStdString();
    }
}

TEST(MarkdownImportTest, EveryLineComesOutAsTheRegularExpressionsLeaveIt)
{
    // Short random lines of marker characters, blanks of several kinds, digits of two scripts
    // and a surrogate pair, where the scanners' shortcuts would show.
    const std::vector<QString> pieces
        = { QStringLiteral("#"), QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("\u00a0"),
              QStringLiteral("\u3000"), QStringLiteral("\u200b"), QStringLiteral("-"), QStringLiteral("*"),
              QStringLiteral("+"), QStringLiteral("1"), QStringLiteral("\u0660"), QStringLiteral("\U0001D7CE"),
              QStringLiteral("."), QStringLiteral("["), QStringLiteral("]"), QStringLiteral("("), QStringLiteral(")"),
              QStringLiteral("!"), QStringLiteral("a"), QStringLiteral("\u00e9"), QStringLiteral("\U0001F600") };
    // The seed is fixed, so a failing line comes up again when the test is rerun with the same
    // standard library.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
    // Counts pieces, not code units: 0 gives the empty line, and the two pieces outside the basic
    // plane add two units each.
    std::uniform_int_distribution<int> length(0, 16);
    int mismatches = 0;
    // Stops after five mismatches, so that one broken rule doesn't fill the log with thousands of
    // failures.
    for (int i = 0; i < 20000 && mismatches < 5; ++i) {
        QString line;
        for (int n = length(random); n > 0; --n)
            line += pieces[piece(random)];
        // No piece holds a line end, so the line is also a whole text for stripMarkdown and the
        // two results can be compared directly.
        const QString expected = referenceLine(line);
        const QString actual = MarkdownImport::stripMarkdown(line);
        if (actual != expected) {
            ++mismatches;
            ADD_FAILURE() << "line " << line.toStdString() << ": " << actual.toStdString() << " instead of "
                          << expected.toStdString();
        }
    }
}
