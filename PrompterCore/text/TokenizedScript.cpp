/*
 * Splits a text into words at ICU's word boundaries, normalises each one, and derives from the
 * token list where paragraphs start and what a speech recogniser gets as context. Words flow from
 * forEachWord through normalize, and those with nothing left are dropped, both when tokens are
 * stored and when they are only counted. Token ranges refer to the text before normalisation, so
 * offsets found by scanning it can be matched to tokens. vocabulary and recognitionContext work
 * from the finished list and keep no state.
 */
#include "PrompterCore/text/TokenizedScript.h"

#include "PrompterCore/text/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace velmora {

namespace {

// One iterator per thread, because it carries its text and position between calls. If creation
// fails the thread keeps null, and forEachWord then visits nothing.
icu::BreakIterator* wordIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return iterator.get();
}

// Calls `visit(begin, end)` for every word segment of `text` (rule status not "none").
template<typename Visit> void forEachWord(const QString& text, Visit&& visit)
{
    icu::BreakIterator* it = wordIterator();
    if (!it || text.isEmpty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    if (U_FAILURE(status)) {
        utext_close(ut);
        return;
    }
    it->setText(ut, status);
    if (U_SUCCESS(status)) {
        int32_t begin = it->first();
        for (int32_t end = it->next(); end != icu::BreakIterator::DONE; begin = end, end = it->next()) {
            // Spaces and punctuation come back as segments too, with status none: "Hi, you" yields
            // (0, 2) and (4, 7).
            if (it->getRuleStatus() != UBRK_WORD_NONE)
                visit(qsizetype(begin), qsizetype(end));
        }
    }
    // The iterator keeps a pointer to the text; point it at nothing before the text goes away.
    it->setText(icu::UnicodeString());
    utext_close(ut);
}

bool isAsciiWordChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Letters, marks and numbers. The apostrophe is none of these, so "don't" becomes "dont" while its
// token range still spans five units.
constexpr uint32_t keptCategories = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;

QString normalizeSlow(QStringView word)
{
    UErrorCode status = U_ZERO_ERROR;
    // The first call only measures, since lower-casing can lengthen a word: U+0130 turns into two
    // characters. It reports a buffer overflow in status, hence the reset before the real call.
    const int32_t needed
        = u_strToLower(nullptr, 0, reinterpret_cast<const UChar*>(word.utf16()), int32_t(word.size()), "", &status);
    std::u16string lower(size_t(needed), u'\0');
    status = U_ZERO_ERROR;
    u_strToLower(reinterpret_cast<UChar*>(lower.data()), needed, reinterpret_cast<const UChar*>(word.utf16()),
        int32_t(word.size()), "", &status);
    if (U_FAILURE(status))
        lower.assign(reinterpret_cast<const char16_t*>(word.utf16()), size_t(word.size()));

    QString kept;
    kept.reserve(qsizetype(lower.size()));
    for (size_t i = 0; i < lower.size();) {
        UChar32 c;
        U16_NEXT(lower.data(), i, lower.size(), c);
        if (U_GET_GC_MASK(c) & keptCategories) {
            if (U_IS_BMP(c)) {
                kept.append(QChar(char16_t(c)));
            } else {
                kept.append(QChar(char16_t(U16_LEAD(c))));
                kept.append(QChar(char16_t(U16_TRAIL(c))));
            }
        }
    }
    // Composing comes last so that "e" followed by U+0301 compares equal to U+00E9.
    return TextUnits::nfc(kept);
}

} // namespace

// An empty list rather than null, because tokens(), size() and operator[] dereference the pointer
// unchecked.
TokenizedScript::TokenizedScript()
    : m_tokens(std::make_shared<const std::vector<ScriptToken>>())
{
}

TokenizedScript::TokenizedScript(const QString& text)
    : m_text(text)
{
    auto tokens = std::make_shared<std::vector<ScriptToken>>();
    tokens->reserve(size_t(m_text.size() / 6 + 1));
    // Scripts repeat their words: equal spellings share one normalised string, which saves the
    // normalising and the allocation of every repeat.
    std::unordered_map<std::u16string_view, QString> seen;
    // The keys of seen are views into the buffer of m_text, which must not change while the map
    // lives.
    const auto* units = reinterpret_cast<const char16_t*>(m_text.utf16());
    forEachWord(m_text, [&](qsizetype begin, qsizetype end) {
        const std::u16string_view spelling(units + begin, size_t(end - begin));
        auto it = seen.find(spelling);
        if (it == seen.end())
            it = seen.emplace(spelling, normalize(QStringView(m_text).sliced(begin, end - begin))).first;
        if (!it->second.isEmpty())
            tokens->push_back(ScriptToken { it->second, Utf16Range { begin, end } });
    });
    m_tokens = std::move(tokens);
}

QString TokenizedScript::normalize(QStringView word)
{
    // Below U+0300 (apart from U+0130, whose lower case is two characters) simple and full case
    // mapping agree, no character combines and every text is already in NFC: most words of the
    // Latin-script languages need no ICU call.
    bool simple = true;
    for (const QChar c : word) {
        if (c.unicode() >= 0x300 || c.unicode() == 0x130) {
            simple = false;
            break;
        }
    }
    if (!simple)
        return normalizeSlow(word);
    QString out(word.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    qsizetype n = 0;
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            if (isAsciiWordChar(u))
                dst[n++] = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
        } else if (c.isLetterOrNumber() || c.isMark()) {
            dst[n++] = c.toLower();
        }
    }
    out.truncate(n);
    return out;
}

// Applies the constructor's filter, so the result equals size() of a TokenizedScript built from
// the same text.
qsizetype TokenizedScript::wordCount(const QString& text)
{
    qsizetype count = 0;
    forEachWord(text, [&](qsizetype begin, qsizetype end) {
        if (!normalize(QStringView(text).sliced(begin, end - begin)).isEmpty())
            ++count;
    });
    return count;
}

// Scans the text before the token for the last blank line, then finds the first token after it. In
// "a b\n\nc d" token 3 begins at 7, the blank line ends at 5, and the token beginning there has
// index 2. Without tokens or a blank line the answer is 0.
qsizetype TokenizedScript::paragraphStartTokenIndex(qsizetype index) const
{
    const auto& list = tokens();
    if (list.empty())
        return 0;
    index = std::clamp<qsizetype>(index, 0, size() - 1);
    const qsizetype p = list[size_t(index)].utf16Range.begin;
    if (p == 0)
        return 0;

    // Length of the line break at `i`, looking only at text before `p`.
    const QChar* t = m_text.constData();
    auto breakAt = [&](qsizetype i) -> qsizetype {
        if (i >= p)
            return 0;
        if (t[i] == u'\n')
            return 1;
        if (t[i] == u'\r')
            return (i + 1 < p && t[i + 1] == u'\n') ? 2 : 1;
        return 0;
    };

    qsizetype blankEnd = -1;
    for (qsizetype i = 0; i < p;) {
        const qsizetype first = breakAt(i);
        if (first == 0) {
            ++i;
            continue;
        }
        qsizetype j = i + first;
        while (j < p && (t[j] == u' ' || t[j] == u'\t'))
            ++j;
        const qsizetype second = breakAt(j);
        // In a run of three breaks the first two are paired and the third is left over; blankEnd
        // then lies before it, and the search below still lands on the next word.
        if (second > 0) {
            blankEnd = j + second;
            i = blankEnd;
        } else {
            i += first;
        }
    }
    if (blankEnd < 0)
        return 0;
    // Token begins ascend, so a binary search works. blankEnd never exceeds p, so the clamped
    // token itself qualifies and the result is never after it.
    const auto found = std::lower_bound(list.begin(), list.end(), blankEnd,
        [](const ScriptToken& token, qsizetype offset) { return token.utf16Range.begin < offset; });
    return found == list.end() ? 0 : qsizetype(found - list.begin());
}

QStringList TokenizedScript::vocabulary(qsizetype limit) const
{
    struct Entry {
        QString word;
        qsizetype length;
    };
    std::vector<Entry> taken;
    QSet<QString> seen;
    for (const ScriptToken& token : tokens()) {
        if (token.normalized.size() < 3 || seen.contains(token.normalized))
            continue;
        const qsizetype length = TextUnits::graphemeCount(token.normalized);
        if (length < 3)
            continue;
        seen.insert(token.normalized);
        taken.push_back({ token.normalized, length });
    }
    std::stable_sort(taken.begin(), taken.end(), [](const Entry& a, const Entry& b) { return a.length > b.length; });
    QStringList result;
    const qsizetype count = std::min<qsizetype>(std::max<qsizetype>(limit, 0), qsizetype(taken.size()));
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        result.append(taken[size_t(i)].word);
    return result;
}

// Takes about 60 per cent of the places from the longest words, then adds phrases by score, then
// more words if places are left. With limit 10 that is up to six words, then phrases, and further
// words when there are too few phrases to fill the list.
QStringList TokenizedScript::recognitionContext(qsizetype limit) const
{
    if (limit <= 0)
        return {};
    const qsizetype wordShare = std::max<qsizetype>(1, qsizetype(std::ceil(double(limit) * 0.6)));
    QStringList result = vocabulary(wordShare);
    QSet<QString> seen(result.begin(), result.end());

    struct Candidate {
        QString phrase;
        qsizetype score;
        qsizetype order;
        qsizetype occurrences;
    };
    std::vector<Candidate> candidates;
    QHash<QString, size_t> byPhrase;

    const auto& list = tokens();
    std::vector<qsizetype> lengths(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        lengths[i] = TextUnits::graphemeCount(list[i].normalized);

    for (const qsizetype n : { qsizetype(3), qsizetype(2) }) {
        if (size() < n)
            continue;
        for (qsizetype s = 0; s + n <= size(); ++s) {
            qsizetype longest = 0;
            qsizetype sum = 0;
            for (qsizetype k = s; k < s + n; ++k) {
                longest = std::max(longest, lengths[size_t(k)]);
                sum += lengths[size_t(k)];
            }
            if (longest <= 5)
                continue;
            QString phrase = list[size_t(s)].normalized;
            for (qsizetype k = s + 1; k < s + n; ++k) {
                phrase += QLatin1Char(' ');
                phrase += list[size_t(k)].normalized;
            }
            const auto it = byPhrase.constFind(phrase);
            if (it != byPhrase.constEnd()) {
                ++candidates[*it].occurrences;
            } else {
                // The size is taken before the push and so is the index of the entry about to be
                // added. The phrase goes in here first because the next statement moves it away.
                byPhrase.insert(phrase, candidates.size());
                // "quarterly report" has lengths 9 and 6 and scores 4 * 9 + 15 = 51.
                candidates.push_back({ std::move(phrase), 4 * longest + sum, s, 1 });
            }
        }
    }
    // Occurrences are final only after both window sizes have run. A phrase at 51 that was seen
    // twice ends at 81.
    for (Candidate& c : candidates)
        c.score += 30 * (c.occurrences - 1);
    // Equal scores go by first position in the text; if that ties as well, the stable sort leaves
    // the three-word phrase ahead, as it was added first.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.score != b.score ? a.score > b.score : a.order < b.order;
    });
    for (const Candidate& c : candidates) {
        if (result.size() >= limit)
            break;
        if (!seen.contains(c.phrase)) {
            seen.insert(c.phrase);
            result.append(c.phrase);
        }
    }
    if (result.size() < limit) {
        // This list starts with the words already taken above, which seen filters out.
        for (const QString& word : vocabulary(limit)) {
            if (result.size() >= limit)
                break;
            if (!seen.contains(word)) {
                seen.insert(word);
                result.append(word);
            }
        }
    }
    return result;
}

} // namespace velmora
