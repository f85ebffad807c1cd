/*
 * Moves a cursor over the script's tokens, one heard word at a time. On script, a word is tried
 * against single tokens near the cursor, then as a split or joined compound; a hit moves the
 * cursor, waits for confirmation or counts as a repeat, and anything else is a miss. Misses with
 * low confidence lead to off-script mode, where words go only to the re-anchoring search until it
 * finds a place. The recent words feed both the compound test and that search, so a word is
 * recorded before it is matched.
 */
#include "PrompterCore/follow/MatchCore.h"

#include "PrompterCore/follow/SimilarityRows.h"
#include "PrompterCore/text/TokenizedScript.h"

#include <QVarLengthArray>

#include <algorithm>
#include <string>

namespace velmora {

namespace {

constexpr qsizetype recentWordLimit = 6;

// The joined word must beat the better part alone by this much.
constexpr double compoundMargin = 0.05;
constexpr double compoundScore = 0.9;

constexpr int bigram = 2;
constexpr int bigramWordLength = 4;

// A score of at most 3-character words must be (nearly) exact; 4-character ones need 0.75.
double requiredScore(qsizetype shorterLength, double threshold)
{
    // One changed letter in three scores only 0.67 and fails, while spoken equivalents such as
    // "de" and "dom" pass with 0.96.
    if (shorterLength <= 3)
        return 0.95;
    // One changed letter in four scores exactly 0.75 and still passes.
    if (shorterLength == 4)
        return std::max(threshold, 0.75);
    return threshold;
}

// Cost of a candidate `d` tokens past the expected next token: going back costs more than going on.
double distancePenalty(qsizetype d)
{
    // The expected token costs 0 and one four further on 0.048, but the token at the cursor (d =
    // -1) costs 0.06. With equal scores, a short skip ahead therefore wins over a repeat.
    return d >= 0 ? 0.012 * double(d) : 0.035 + 0.025 * double(-d);
}

// The result is a view into `buffer`, so it holds only until the buffer changes. Character counts
// are added only for simple words; otherwise characters may combine across the seam and the joined
// text is measured again.
Similarity::Word joined(const Similarity::Word& a, const Similarity::Word& b, std::u16string& buffer)
{
    buffer.assign(reinterpret_cast<const char16_t*>(a.text.utf16()), size_t(a.text.size()));
    buffer.append(reinterpret_cast<const char16_t*>(b.text.utf16()), size_t(b.text.size()));
    const QStringView text(buffer.data(), qsizetype(buffer.size()));
    if (a.simple && b.simple)
        return Similarity::Word { text, a.characters + b.characters, true };
    return Similarity::measure(text);
}

} // namespace

MatchCore::MatchCore(std::shared_ptr<const ScriptLexicon> lexicon, const FollowConfig& config)
    : m_lexicon(std::move(lexicon))
    , m_config(config)
{
}

FollowState MatchCore::state() const
{
    const bool valid = m_cursor >= 0 && m_cursor < tokenCount();
    return FollowState {
        m_cursor,
        valid ? m_lexicon->script()[m_cursor].utf16Range.end : 0,
        m_offScript,
        m_confidence,
    };
}

void MatchCore::reset(qsizetype tokenIndex)
{
    m_cursor = tokenCount() == 0 ? -1 : std::clamp<qsizetype>(tokenIndex, -1, tokenCount() - 1);
    m_confidence = 1.0;
    m_consecutiveMisses = 0;
    m_offScript = false;
    m_offScriptWords = 0;
    m_pendingJump.reset();
    m_recentSpoken.clear();
}

void MatchCore::accept(QStringView heardWord, SimilarityRows& rows)
{
    const QString normalized = TokenizedScript::normalize(heardWord);
    // A word that normalises to nothing is neither a miss nor a recent word.
    if (normalized.isEmpty() || tokenCount() == 0)
        return;
    if (m_recentSpoken.size() == recentWordLimit)
        m_recentSpoken.removeFirst();
    m_recentSpoken.append(normalized);

    const Similarity::Word heard = Similarity::measure(normalized);
    if (m_offScript) {
        reanchor(heard, rows);
        return;
    }
    if (const auto hit = bestMatch(heard)) {
        handle(*hit);
        return;
    }
    // Tried only when no single token in the window was good enough, so a plain match is never
    // overruled by a compound.
    if (const auto hit = compoundMatch(heard)) {
        handle(*hit);
        return;
    }
    // A miss; a pending jump survives it.
    ++m_consecutiveMisses;
    // With the defaults, misses from full confidence give 0.75, 0.56, 0.42 and 0.32. The third
    // already satisfies the count, but only the fourth falls below 0.35 and puts the speaker off
    // script.
    m_confidence *= 1.0 - m_config.confidenceAlpha;
    testOffScript();
}

void MatchCore::raiseConfidence()
{
    // Goes a fixed share of the way to 1, so it cannot pass 1: with the default factor 0.6 becomes
    // 0.7.
    m_confidence = (1.0 - m_config.confidenceAlpha) * m_confidence + m_config.confidenceAlpha;
}

void MatchCore::testOffScript()
{
    if (m_config.offScriptConfidence > m_confidence && m_consecutiveMisses >= m_config.offScriptConsecutiveMisses) {
        m_offScript = true;
        m_offScriptWords = 0;
        m_pendingJump.reset();
    }
}

std::optional<MatchCore::Hit> MatchCore::bestMatch(const Similarity::Word& heard) const
{
    const qsizetype lo = std::max<qsizetype>(0, m_cursor - m_config.backtrack);
    const qsizetype hi = std::min<qsizetype>(m_cursor + m_config.lookahead, tokenCount() - 1);
    std::optional<Hit> best;
    for (qsizetype i = lo; i <= hi; ++i) {
        const Similarity::Word& candidate = token(i);
        const double s = Similarity::score(heard, candidate);
        if (s < requiredScore(std::min(heard.characters, candidate.characters), m_config.similarityThreshold))
            continue;
        // The threshold was tested on the bare score; the penalty only ranks the candidates that
        // passed. On a tie the earlier token stays.
        const double value = s - distancePenalty(i - (m_cursor + 1));
        if (!best || value > best->score)
            best = Hit { i, value, isAmbiguous(heard, i, lo, hi) };
    }
    return best;
}

// A skip ahead is ambiguous when the target word also stands elsewhere in the window or when
// either word is too short to tell apart from others.
bool MatchCore::isAmbiguous(const Similarity::Word& heard, qsizetype index, qsizetype lo, qsizetype hi) const
{
    // The expected next token is exempt, so a short or frequent word can still move the cursor by
    // one.
    if (index <= m_cursor + 1)
        return false;
    if (heard.characters < 4 || token(index).characters < 4)
        return true;
    // Equal ids mean equal normalised text; a word that is merely similar does not make the target
    // ambiguous.
    const int id = m_lexicon->wordId(index);
    for (qsizetype j = lo; j <= hi; ++j) {
        if (j != index && m_lexicon->wordId(j) == id)
            return true;
    }
    return false;
}

void MatchCore::handle(const Hit& hit)
{
    if (hit.index > m_cursor) {
        // With the cursor at 10 and the defaults, a clear hit on 13 is taken at once, while one on
        // 14, or an ambiguous one on 12, has to be confirmed.
        if (hit.index - m_cursor > m_config.jumpTolerance || hit.ambiguous) {
            confirmJump(hit);
            return;
        }
        m_cursor = hit.index;
        m_pendingJump.reset();
        m_consecutiveMisses = 0;
        raiseConfidence();
        return;
    }
    // The speaker repeats: the cursor stays.
    m_pendingJump.reset();
    // A repeat counts as a miss but costs half the confidence. Repeating for long still leads off
    // script: from 1.0, the eighth repeat in a row gives 0.34.
    ++m_consecutiveMisses;
    m_confidence *= 1.0 - m_config.confidenceAlpha / 2.0;
    testOffScript();
}

void MatchCore::confirmJump(const Hit& hit)
{
    const qsizetype i = hit.index;
    // The confirming word may skip one token. With the cursor at 10, a first hit on 20 stores next
    // = 21, and a following hit on 21 or 22 moves the cursor there. Until then the cursor stays at
    // 10, so the search window does not move either.
    if (m_pendingJump && (i == m_pendingJump->next || i == m_pendingJump->next + 1)) {
        const int matched = m_pendingJump->matched + 1;
        if (matched >= m_config.jumpConfirmation) {
            m_cursor = i;
            m_pendingJump.reset();
        } else {
            m_pendingJump = PendingJump { m_pendingJump->start, i + 1, matched };
        }
    } else {
        // A hit anywhere else drops the old target and starts counting again from this one.
        m_pendingJump = PendingJump { i, i + 1, 1 };
    }
    // An unconfirmed jump is still a matched word, so it ends a run of misses although the cursor
    // has not moved.
    m_consecutiveMisses = 0;
    raiseConfidence();
}

std::optional<MatchCore::Hit> MatchCore::compoundMatch(const Similarity::Word& heard) const
{
    const qsizetype lo = std::max<qsizetype>(0, m_cursor - m_config.backtrack);
    const qsizetype hi = std::min<qsizetype>(m_cursor + m_config.jumpTolerance, tokenCount() - 1);
    if (hi < lo)
        return std::nullopt;
    const double threshold = m_config.similarityThreshold;

    // A recogniser that split one script word: the previous heard word and this one, joined.
    std::optional<Similarity::Word> previous;
    std::u16string splitBuffer;
    Similarity::Word split;
    if (m_recentSpoken.size() >= 2) {
        // The last recent word is the heard one itself, so the one before it stands second from
        // the end.
        previous = Similarity::measure(m_recentSpoken[m_recentSpoken.size() - 2]);
        split = joined(*previous, heard, splitBuffer);
    }
    std::u16string pairBuffer;
    for (qsizetype i = lo; i <= hi; ++i) {
        const Similarity::Word& candidate = token(i);
        if (previous) {
            const double s = Similarity::score(split, candidate);
            // The joined form must explain the token better than the previous word did alone. For
            // "key" and "board" against "keyboard" the join scores 1.0 and "key" only 0.375. The
            // first token that passes is taken, not the best.
            if (s >= threshold && s > Similarity::score(*previous, candidate) + compoundMargin)
                return Hit { i, compoundScore, false };
        }
        // A recogniser that joined two script words into one.
        if (i + 1 < tokenCount()) {
            // `pairBuffer` is overwritten in each round, which is fine because the joined word is
            // used only within this expression.
            const double s = Similarity::score(heard, joined(candidate, token(i + 1), pairBuffer));
            // Both tokens were spoken, so the hit is the second. At the end of the window it lies
            // one past the jump tolerance and then needs confirmation like any farther jump.
            if (s >= threshold && s > Similarity::score(heard, candidate) + compoundMargin)
                return Hit { i + 1, compoundScore, false };
        }
    }
    return std::nullopt;
}

void MatchCore::reanchor(const Similarity::Word& heard, SimilarityRows& rows)
{
    ++m_offScriptWords;
    qsizetype lo = 0;
    qsizetype hi = tokenCount() - 1;
    // The count already includes this word: with the defaults the first six words off script
    // search near the cursor and the seventh searches everywhere.
    if (m_offScriptWords <= m_config.reanchorEscalateAfter) {
        lo = std::max<qsizetype>(0, m_cursor - m_config.reanchorBack);
        hi = std::min<qsizetype>(m_cursor + m_config.reanchorAhead, tokenCount() - 1);
    }
    if (hi < lo)
        return;

    if (heard.characters >= m_config.instantReanchorLength) {
        // A single word is weak evidence, so it must match exactly and stand only once in the
        // range. An unknown word has id -1, which also yields -1 here.
        const qsizetype only = m_lexicon->soleOccurrence(m_lexicon->find(heard.text), lo, hi);
        if (only >= 0) {
            anchorAt(only);
            return;
        }
    }
    // The sequence ends with the word just heard. If the longer one fails, two words may do, but
    // with a higher average and at least one word of four characters, since pairs of short words
    // recur easily.
    auto found = ngramMatch(m_config.reanchorNgram, m_config.reanchorSimilarity, lo, hi, 0, rows);
    if (!found)
        found = ngramMatch(bigram, m_config.reanchorBigramSimilarity, lo, hi, bigramWordLength, rows);
    if (found)
        anchorAt(*found);
}

void MatchCore::anchorAt(qsizetype index)
{
    m_cursor = index;
    m_offScript = false;
    m_offScriptWords = 0;
    // Trust starts reduced: three misses in a row now lead off script with the defaults, not four.
    m_confidence = 0.6;
    m_consecutiveMisses = 0;
    m_pendingJump.reset();
    // Words from before the anchor must not be joined with the next one or count in a later
    // re-anchoring.
    m_recentSpoken.clear();
}

// The end of the window of n tokens that best matches the last n heard words, preferring
// positions near the cursor.
std::optional<qsizetype> MatchCore::ngramMatch(
    int n, double minAvg, qsizetype lo, qsizetype hi, int requireWordLength, SimilarityRows& rows) const
{
    if (n <= 0 || m_recentSpoken.size() < n || hi - lo + 1 < n)
        return std::nullopt;
    QVarLengthArray<Similarity::Word, 8> words;
    for (qsizetype j = m_recentSpoken.size() - n; j < m_recentSpoken.size(); ++j)
        words.append(Similarity::measure(m_recentSpoken[j]));
    if (requireWordLength > 0 && std::none_of(words.begin(), words.end(), [&](const Similarity::Word& w) {
            return w.characters >= requireWordLength;
        }))
        return std::nullopt;

    // A wide window scores each heard word once per distinct script word instead of once per
    // token and position in the sequence.
    const bool useRows = n <= SimilarityRows::capacity && (hi - lo + 1) * n > m_lexicon->wordCount();
    QVarLengthArray<const double*, 8> wordRows;
    if (useRows) {
        // Each request may overwrite the least recently used row. Because n is within the cache's
        // capacity, the pointers gathered here all stay valid together.
        for (const Similarity::Word& w : words)
            wordRows.append(rows.row(*m_lexicon, w));
    }

    double bestValue = 0.0;
    std::optional<qsizetype> bestEnd;
    for (qsizetype s = lo; s <= hi - n + 1; ++s) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) {
            sum += useRows ? wordRows[j][m_lexicon->wordId(s + j)] : Similarity::score(words[j], token(s + j));
        }
        const double average = sum / double(n);
        if (average < minAvg)
            continue;
        const qsizetype e = s + n - 1;
        // Going back weighs half as much again: a sequence ending 50 tokens ahead loses 0.1, one
        // ending 50 behind loses 0.15. As above, the penalty ranks only those that reached
        // `minAvg`.
        const double distance = e < m_cursor ? 1.5 * double(m_cursor - e) : double(e - m_cursor);
        const double value = average - 0.002 * distance;
        if (value > bestValue) {
            bestValue = value;
            bestEnd = e;
        }
    }
    return bestEnd;
}

} // namespace velmora
