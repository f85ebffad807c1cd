#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace velmora {

// Counts the word sequences of a small text collection and writes them as a back-off n-gram
// language model in ARPA text form (interpolated absolute discounting, up to trigrams).
//
// A fragment is a run of words as they are spoken in a row, without sentence boundaries: an
// utterance may begin and end anywhere, so "<s>" and "</s>" carry no n-grams of their own and
// every word can start or end one.
class NgramModelBuilder {
public:
    // `discount` is taken off every seen n-gram count and handed to the lower order.
    explicit NgramModelBuilder(double discount = 0.5);

    void addFragment(const QStringList& words);
    // Words that may be said anywhere, outside every fragment: they share `mass` of the unigram
    // probability evenly (each group its own; all groups together at most 0.9) and are reached
    // only by backing off, so they absorb speech that none of the fragments holds without
    // competing with the fragments' own sequences.
    void addFillers(const QStringList& words, double mass);
    // A run of words said together, counted only for what follows what: its words need a
    // unigram of their own (a fragment or a filler group), so a short phrase weighs no more
    // than its fillers do.
    void addLinks(const QStringList& words);

    // The distinct words added so far (fragments and fillers), in sorted order.
    QStringList words() const;
    bool isEmpty() const { return m_unigrams.empty(); }

    // A word expected to begin the next utterance and the probability taken for it there: each
    // such word's probability after "<s>" is that share plus what backing off gives it.
    struct StartWord {
        QString word;
        double share = 0;
    };
    // The model as ARPA text. Words are written as given (UTF-8). Start words the model does not
    // hold are ignored; their shares together are at most 0.9.
    // Words in `window` share `windowShare` of the unigram probability besides their own
    // (the rest scaled down to make room).
    QByteArray arpa(
        const std::vector<StartWord>& startWords = {}, const QStringList& window = {}, double windowShare = 0) const;

private:
    using Key = std::vector<int>;

    int wordId(const QString& word);
    void count(const QStringList& words, bool unigrams);

    double m_discount;
    std::vector<QString> m_words;
    std::map<QString, int> m_ids;
    std::map<int, int> m_unigrams;
    std::map<Key, int> m_bigrams;
    std::map<Key, int> m_trigrams;
    struct FillerGroup {
        std::vector<int> ids;
        double mass = 0;
    };
    std::vector<FillerGroup> m_fillers;
};

} // namespace velmora
