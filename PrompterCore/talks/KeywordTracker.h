#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace velmora {

// Ticks off the keywords of a keyword slide as the speaker says them: a keyword is covered once
// every one of its words is like one of the last 12 words heard (in any order, not necessarily
// together), allowing for inflection and recognition errors. A value; one per shown slide.
class KeywordTracker {
public:
    // Words heard that are kept.
    static constexpr int window = 12;
    // The least similarity of a heard word to a keyword's word.
    static constexpr double threshold = 0.8;

    explicit KeywordTracker(QStringList keywords);

    const QStringList& keywords() const { return m_keywords; }
    const QSet<int>& covered() const { return m_covered; }

    // Takes the newly heard words; answers the indices of the keywords they covered, in the order
    // they became covered. A keyword is reported once; one without words never.
    QList<int> hear(const QStringList& words);

private:
    bool isCovered(const QStringList& keywordTokens) const;

    QStringList m_keywords;
    QSet<int> m_covered;
    QList<QStringList> m_keywordTokens;
    QStringList m_recent;
};

} // namespace velmora
