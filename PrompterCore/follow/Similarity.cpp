/*
 * Scores two normalised words by the first rule that applies: same text, an empty word, spoken
 * equivalents, one word beginning the other, and last the edit distance relative to the longer
 * word. Measuring a word first records whether its UTF-16 units are also its characters, which
 * lets the later steps skip grapheme and surrogate handling.
 */
#include "PrompterCore/follow/Similarity.h"

#include "PrompterCore/text/TextUnits.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace velmora {

namespace {

// Words that sound the same when spoken: colloquial forms and numbers written as digits.
struct Equivalent {
    std::u16string_view word;
    // Words with the same number are equivalent. 0 means "in no group", so numbering starts at 1.
    int group;
};
// Entries are compared unit by unit with whole words, so they must be written in normalised form.
constexpr Equivalent spokenEquivalents[] = {
    { u"de", 1 },
    { u"dem", 1 },
    { u"dom", 1 },
    { u"mig", 2 },
    { u"mej", 2 },
    { u"dig", 3 },
    { u"dej", 3 },
    { u"sig", 4 },
    { u"sej", 4 },
    { u"n\u00e5gon", 5 },
    { u"n\u00e5n", 5 },
    { u"n\u00e5got", 6 },
    { u"n\u00e5t", 6 },
    { u"tjugo", 7 },
    { u"20", 7 },
    { u"trettio", 8 },
    { u"30", 8 },
    { u"fyrtio", 9 },
    { u"40", 9 },
    { u"femtio", 10 },
    { u"50", 10 },
    { u"hundra", 11 },
    { u"100", 11 },
};
// The length of "trettio". It must grow with any longer entry, which would otherwise never be
// found.
constexpr qsizetype longestEquivalent = 7;

int equivalenceGroup(QStringView word)
{
    if (word.size() > longestEquivalent)
        return 0;
    const std::u16string_view units(reinterpret_cast<const char16_t*>(word.utf16()), size_t(word.size()));
    for (const Equivalent& e : spokenEquivalents) {
        if (e.word == units)
            return e.group;
    }
    return 0;
}

bool areSpokenEquivalents(QStringView a, QStringView b)
{
    const int group = equivalenceGroup(a);
    return group != 0 && group == equivalenceGroup(b);
}

// One word ends where the other goes on, at a character boundary.
bool isPrefixPair(const Similarity::Word& a, const Similarity::Word& b)
{
    const Similarity::Word& shorter = a.text.size() <= b.text.size() ? a : b;
    const Similarity::Word& longer = a.text.size() <= b.text.size() ? b : a;
    if (!longer.text.startsWith(shorter.text))
        return false;
    // Equal leading units are not enough: "cafe" also begins "cafe" plus a combining mark, but
    // there the first four characters take five units, so the pair is refused.
    return longer.simple || TextUnits::leftGraphemes(longer.text, shorter.characters).size() == shorter.text.size();
}

// Levenshtein distance over two code point sequences with two rows of the table.
template<typename A, typename B> int editDistance(const A* a, qsizetype n, const B* b, qsizetype m)
{
    constexpr qsizetype stackRow = 64;
    std::array<int, 2 * (stackRow + 1)> onStack;
    std::vector<int> onHeap;
    int* prev = onStack.data();
    if (m > stackRow) {
        onHeap.resize(size_t(2 * (m + 1)));
        prev = onHeap.data();
    }
    // Both rows lie in one buffer, each m + 1 long, because column 0 stands for an empty second
    // word.
    int* cur = prev + m + 1;
    for (qsizetype j = 0; j <= m; ++j)
        prev[j] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        cur[0] = int(i);
        const auto ca = a[i - 1];
        for (qsizetype j = 1; j <= m; ++j) {
            const int substitution = prev[j - 1] + (ca == b[j - 1] ? 0 : 1);
            cur[j] = std::min({ prev[j] + 1, cur[j - 1] + 1, substitution });
        }
        std::swap(prev, cur);
    }
    // After the last swap `prev` is the row just filled. With n = 0 it is still the starting row
    // and gives m.
    return prev[m];
}

// The code points of a word; short words stay on the stack.
class CodePoints {
    // `m_data` may point into the object's own array, so a copied or moved object would point into
    // the old one.
    Q_DISABLE_COPY_MOVE(CodePoints)
public:
    explicit CodePoints(QStringView text)
    {
        // There are never more code points than UTF-16 units, so the unit count is room enough.
        if (text.size() > qsizetype(m_onStack.size())) {
            m_onHeap.resize(size_t(text.size()));
            m_data = m_onHeap.data();
        }
        for (qsizetype i = 0; i < text.size();) {
            char32_t c = text[i].unicode();
            // A surrogate without its partner is kept as a value of its own.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                i += 2;
            } else {
                ++i;
            }
            m_data[m_size++] = c;
        }
    }
    const char32_t* data() const { return m_data; }
    qsizetype size() const { return m_size; }

private:
    std::array<char32_t, 64> m_onStack;
    std::vector<char32_t> m_onHeap;
    char32_t* m_data = m_onStack.data();
    qsizetype m_size = 0;
};

int levenshtein(const Similarity::Word& a, const Similarity::Word& b)
{
    const auto* ua = reinterpret_cast<const char16_t*>(a.text.utf16());
    const auto* ub = reinterpret_cast<const char16_t*>(b.text.utf16());
    // Units can stand for code points only if both words are simple; otherwise both are decoded.
    if (a.simple && b.simple)
        return editDistance(ua, a.text.size(), ub, b.text.size());
    const CodePoints pa(a.text);
    const CodePoints pb(b.text);
    return editDistance(pa.data(), pa.size(), pb.data(), pb.size());
}

} // namespace

Similarity::Word Similarity::measure(QStringView text)
{
    // Below U+0300 no character of a normalised word combines with another or needs two units.
    for (const QChar c : text) {
        if (c.unicode() >= 0x300)
            return Word { text, TextUnits::graphemeCount(text), false };
    }
    return Word { text, text.size(), true };
}

double Similarity::score(QStringView a, QStringView b)
{
    if (a == b)
        return 1.0;
    return score(measure(a), measure(b));
}

double Similarity::score(const Word& a, const Word& b)
{
    if (a.text == b.text)
        return 1.0;
    if (a.text.isEmpty() || b.text.isEmpty())
        return 0.0;
    // Has to come before the edit distance, which would give "20" and "tjugo" 0.
    if (areSpokenEquivalents(a.text, b.text))
        return 0.96;
    const qsizetype longest = std::max(a.characters, b.characters);
    const qsizetype shortest = std::min(a.characters, b.characters);
    // Each extra character costs 0.06, down to 0.82 from three on. A four-letter start of a
    // ten-letter word thus gets 0.82, where the edit distance would give 0.4.
    if (shortest >= 4 && isPrefixPair(a, b))
        return std::max(0.82, 1.0 - 0.06 * double(longest - shortest));
    // `longest` is not 0 here, since empty words have returned above. "katt" and "hatt" give 1 -
    // 1/4 = 0.75.
    return 1.0 - double(levenshtein(a, b)) / double(longest);
}

} // namespace velmora
