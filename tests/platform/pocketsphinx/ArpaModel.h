/*
 * Parses ARPA n-gram text into a map from word sequence to log10 probability and back-off weight,
 * and answers conditional probabilities from it. The constructor fills the map once; prob() only
 * reads it, recursing on ever shorter histories.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace velmora::test {

// Reads ARPA text back and answers p(word | history) by its back-off rules.
class ArpaModel {
public:
    explicit ArpaModel(const QByteArray& text)
    {
        int order = 0;
        for (const QByteArray& raw : text.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith("\\") && line.endsWith("-grams:")) {
                // For "\2-grams:" this takes the "2" between the backslash and the hyphen.
                order = line.mid(1, line.indexOf('-') - 1).toInt();
                continue;
            }
            if (order == 0 || line.isEmpty() || line.startsWith('\\'))
                continue;
            // Columns have to be parted by exactly one space, or the indexes below shift.
            const QList<QByteArray> fields = line.split(' ');
            Key key;
            for (int i = 1; i <= order; ++i)
                key.push_back(QString::fromUtf8(fields[i]));
            const double bow = fields.size() > order + 1 ? fields[order + 1].toDouble() : 0.0;
            m_entries[key] = { fields[0].toDouble(), bow };
        }
    }

    double prob(const QStringList& history, const QString& word) const
    {
        Key key(history.begin(), history.end());
        key.push_back(word);
        if (auto it = m_entries.find(key); it != m_entries.end())
            return std::pow(10.0, it->second.first);
        // A word without a unigram ends the recursion with 0.
        if (history.isEmpty())
            return 0.0;
        // An unlisted history backs off at no cost, with factor 1.
        double bow = 1.0;
        if (auto it = m_entries.find(Key(history.begin(), history.end())); it != m_entries.end())
            bow = std::pow(10.0, it->second.second);
        return bow * prob(history.mid(1), word);
    }

private:
    using Key = std::vector<QString>;
    std::map<Key, std::pair<double, double>> m_entries;
};

} // namespace velmora::test
