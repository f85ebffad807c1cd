/*
 * Collects word counts and filler groups under integer ids, then writes them as ARPA text. The add
 * methods only gather: wordId gives each word an index into m_words, and the count maps and filler
 * groups hold these ids. arpa does the arithmetic from the bottom up, first the unigrams with
 * fillers and window, then bigrams built on them, then trigrams built on those. It changes no
 * member, so it can be called repeatedly with other start words or another window. The order of
 * addFillers calls matters, because earlier groups take their mass first.
 */
#include "platform/pocketsphinx/NgramModelBuilder.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

QByteArray logProb(double p)
{
    return QByteArray::number(p > 0 ? std::log10(p) : -99.0, 'f', 4);
}

QByteArray joined(const std::vector<QString>& names, const std::vector<int>& key)
{
    QByteArray out;
    for (int id : key) {
        if (!out.isEmpty())
            out += ' ';
        out += names[size_t(id)].toUtf8();
    }
    return out;
}

// Per context: the summed count of its continuations and how many distinct ones it has.
struct Context {
    int total = 0;
    int distinct = 0;
};

// The context is the key without its last word: "a b" seen twice and "a c" once give the context
// "a" a total of 3 with 2 distinct.
template<typename Counts> std::map<std::vector<int>, Context> contextsOf(const Counts& counts)
{
    std::map<std::vector<int>, Context> contexts;
    for (const auto& [key, count] : counts) {
        Context& c = contexts[std::vector<int>(key.begin(), key.end() - 1)];
        c.total += count;
        c.distinct += 1;
    }
    return contexts;
}

} // namespace

// A discount below 1 leaves something of a count of 1, and one above 0 leaves every seen context
// some weight for backing off.
NgramModelBuilder::NgramModelBuilder(double discount)
    : m_discount(std::clamp(discount, 0.01, 0.99))
{
}

// A new word's id is the size of m_words before it is appended, so m_words[id] always leads back
// to the word.
int NgramModelBuilder::wordId(const QString& word)
{
    auto [it, inserted] = m_ids.emplace(word, int(m_words.size()));
    if (inserted)
        m_words.push_back(word);
    return it->second;
}

void NgramModelBuilder::addFragment(const QStringList& words)
{
    count(words, true);
}

void NgramModelBuilder::addLinks(const QStringList& words)
{
    count(words, false);
}

void NgramModelBuilder::count(const QStringList& words, bool unigrams)
{
    std::vector<int> ids;
    for (const QString& word : words) {
        if (!word.isEmpty())
            ids.push_back(wordId(word));
    }
    // "a b c" gives the bigrams "a b" and "b c" and the trigram "a b c". Empty words are already
    // gone, so the words on either side of one count as neighbours.
    for (size_t i = 0; i < ids.size(); ++i) {
        if (unigrams)
            m_unigrams[ids[i]] += 1;
        if (i + 1 < ids.size())
            m_bigrams[{ ids[i], ids[i + 1] }] += 1;
        if (i + 2 < ids.size())
            m_trigrams[{ ids[i], ids[i + 1], ids[i + 2] }] += 1;
    }
}

void NgramModelBuilder::addFillers(const QStringList& words, double mass)
{
    FillerGroup group;
    for (const QString& word : words) {
        if (!word.isEmpty())
            group.ids.push_back(wordId(word));
    }
    // Each word may stand once in a group, as arpa divides the mass by the number of ids.
    std::sort(group.ids.begin(), group.ids.end());
    group.ids.erase(std::unique(group.ids.begin(), group.ids.end()), group.ids.end());
    // An empty group must not be stored: its mass would be taken from the fragments and reach no
    // word.
    if (group.ids.empty())
        return;
    double taken = 0;
    for (const FillerGroup& earlier : m_fillers)
        taken += earlier.mass;
    // With 0.6 already taken, a request for 0.5 gets 0.3, so the fragments keep at least a tenth.
    group.mass = std::clamp(mass, 0.0, std::max(0.0, 0.9 - taken));
    m_fillers.push_back(std::move(group));
}

QStringList NgramModelBuilder::words() const
{
    QStringList out;
    for (const auto& [word, id] : m_ids)
        out.append(word);
    return out;
}

QByteArray NgramModelBuilder::arpa(
    const std::vector<StartWord>& startWords, const QStringList& window, double windowShare) const
{
    const double d = m_discount;
    double total = 0;
    for (const auto& [id, count] : m_unigrams)
        total += count;
    // Counts fragment words only; fillers and linked words have no entry in m_unigrams.
    const double vocabulary = double(m_unigrams.size());
    // The discounted mass is spread evenly over every word and the end of an utterance.
    const double floorProb = total > 0 ? d * vocabulary / total / (vocabulary + 1) : 1.0;

    // The fragments keep what the fillers leave; the end of an utterance keeps its share.
    // Without fragments the fillers and the end of an utterance share everything evenly.
    double fillerMass = 0;
    size_t fillerCount = 0;
    for (const FillerGroup& group : m_fillers) {
        fillerMass += group.mass;
        fillerCount += group.ids.size();
    }
    const double kept = total > 0 ? 1.0 - fillerMass : 0.0;
    std::vector<double> unigram(m_words.size(), 0.0);
    // With d = 0.5 and counts a = 3, b = 1, floorProb is 0.5 * 2 / 4 / 3 = 0.083, so before
    // scaling a gets 0.708, b 0.208 and the end 0.083, together 1.
    for (const auto& [id, count] : m_unigrams)
        unigram[size_t(id)] = kept * ((count - d) / total + floorProb);
    const double even = 1.0 / double(fillerCount + 1);
    for (const FillerGroup& group : m_fillers) {
        // Added rather than assigned, as a filler may also be a fragment word or stand in several
        // groups.
        for (int id : group.ids)
            unigram[size_t(id)] += total > 0 ? group.mass / double(group.ids.size()) : even;
    }
    double endProb = total > 0 ? kept * floorProb : even;
    std::vector<int> windowIds;
    for (const QString& word : window) {
        auto it = m_ids.find(word);
        if (it != m_ids.end() && unigram[size_t(it->second)] > 0)
            windowIds.push_back(it->second);
    }
    if (!windowIds.empty() && windowShare > 0) {
        const double share = std::min(windowShare, 0.9);
        // Everything shrinks before the share is added, so the sum stays the same: with a share of
        // 0.3 over two words, one at 0.1 ends at 0.07 + 0.15 = 0.22. The bigrams and trigrams
        // below build on these changed values.
        for (double& p : unigram)
            p *= 1.0 - share;
        endProb *= 1.0 - share;
        for (int id : windowIds)
            unigram[size_t(id)] += share / double(windowIds.size());
    }

    const auto bigramContexts = contextsOf(m_bigrams);
    const auto trigramContexts = contextsOf(m_trigrams);
    // The weight is exactly what discounting took from the context: total 3, 2 distinct and d =
    // 0.5 give 1/3. An unseen context lost nothing and passes on its whole weight, 1.
    auto backoff = [d](const std::map<std::vector<int>, Context>& contexts, const std::vector<int>& key) {
        auto it = contexts.find(key);
        return it == contexts.end() ? 1.0 : d * it->second.distinct / it->second.total;
    };
    // A seen pair gets its discounted share plus the backed-off unigram, an unseen one only the
    // latter; this way the probabilities after v still sum to 1.
    auto bigramProb = [&](int v, int w) {
        const double bow = backoff(bigramContexts, { v });
        auto it = m_bigrams.find({ v, w });
        if (it == m_bigrams.end())
            return bow * unigram[size_t(w)];
        return (it->second - d) / bigramContexts.at({ v }).total + bow * unigram[size_t(w)];
    };

    struct Line {
        QByteArray words;
        QByteArray text;
    };
    auto sortedText = [](std::vector<Line> lines) {
        std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.words < b.words; });
        QByteArray out;
        for (const Line& line : lines)
            out += line.text;
        return out;
    };

    // The start words' shares, the rest of an utterance's first word backing off to the unigrams.
    std::map<int, double> starts;
    double startMass = 0;
    for (const StartWord& start : startWords) {
        auto it = m_ids.find(start.word);
        if (it == m_ids.end() || unigram[size_t(it->second)] <= 0 || start.share <= 0)
            continue;
        // Shares of 0.6 and 0.5 become 0.6 and 0.3, and later start words get none. The cap keeps
        // startBackoff at 0.1 or more.
        const double share = std::min(start.share, 0.9 - startMass);
        if (share <= 0)
            break;
        starts[it->second] += share;
        startMass += share;
    }
    const double startBackoff = 1.0 - startMass;

    std::vector<Line> ones;
    ones.push_back({ "</s>", logProb(endProb) + " </s>\n" });
    // "<s>" is only ever a history, never predicted, hence -99; its second number is the weight
    // for first words that are not start words.
    ones.push_back({ "<s>", "-99.0000 <s> " + logProb(startBackoff) + '\n' });
    for (size_t id = 0; id < m_words.size(); ++id) {
        if (unigram[id] <= 0)
            continue;
        const QByteArray name = m_words[id].toUtf8();
        ones.push_back(
            { name, logProb(unigram[id]) + ' ' + name + ' ' + logProb(backoff(bigramContexts, { int(id) })) + '\n' });
    }

    std::vector<Line> twos;
    for (const auto& [key, count] : m_bigrams) {
        const QByteArray name = joined(m_words, key);
        twos.push_back({ name,
            logProb(bigramProb(key[0], key[1])) + ' ' + name + ' ' + logProb(backoff(trigramContexts, key)) + '\n' });
    }

    for (const auto& [id, share] : starts) {
        const QByteArray name = "<s> " + m_words[size_t(id)].toUtf8();
        // A share of 0.4 with a back-off of 0.6 and a unigram of 0.1 gives 0.46. The trailing
        // 0.0000 is a weight of 1, so the second word follows the start word's own bigrams.
        twos.push_back({ name, logProb(share + startBackoff * unigram[size_t(id)]) + ' ' + name + " 0.0000\n" });
    }

    std::vector<Line> threes;
    for (const auto& [key, count] : m_trigrams) {
        const std::vector<int> history(key.begin(), key.end() - 1);
        // The same mixing one order up, with the bigram probability of the last two words as the
        // lower order.
        const double p = (count - d) / trigramContexts.at(history).total
            + backoff(trigramContexts, history) * bigramProb(key[1], key[2]);
        const QByteArray name = joined(m_words, key);
        threes.push_back({ name, logProb(p) + ' ' + name + '\n' });
    }

    QByteArray out = "\\data\\\n";
    // The header's counts have to match the lines that follow, and are read before the vectors are
    // moved into sortedText.
    out += "ngram 1=" + QByteArray::number(qsizetype(ones.size())) + '\n';
    if (!twos.empty())
        out += "ngram 2=" + QByteArray::number(qsizetype(twos.size())) + '\n';
    if (!twos.empty() && !threes.empty())
        out += "ngram 3=" + QByteArray::number(qsizetype(threes.size())) + '\n';
    out += "\n\\1-grams:\n" + sortedText(std::move(ones));
    if (!twos.empty()) {
        out += "\n\\2-grams:\n" + sortedText(std::move(twos));
        if (!threes.empty())
            out += "\n\\3-grams:\n" + sortedText(std::move(threes));
    }
    out += "\n\\end\\\n";
    return out;
}

} // namespace velmora
