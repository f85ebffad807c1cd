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

    // The distinct words added so far, in sorted order.
    QStringList words() const;
    bool isEmpty() const { return m_unigrams.empty(); }

    // The model as ARPA text. Words are written as given (UTF-8).
    QByteArray arpa() const;

private:
    using Key = std::vector<int>;

    int wordId(const QString& word);

    double m_discount;
    std::vector<QString> m_words;
    std::map<QString, int> m_ids;
    std::map<int, int> m_unigrams;
    std::map<Key, int> m_bigrams;
    std::map<Key, int> m_trigrams;
};

} // namespace velmora
