#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace velmora {

// A recogniser's pronouncing dictionary in the Sphinx text form: one entry a line, the word,
// then its phones separated by spaces; alternative pronunciations are written "word(2)". Kept
// as the file's bytes with a sorted index, so the large English dictionary costs little memory.
// Immutable once loaded; safe to share between threads.
class PronouncingDictionary {
public:
    // Reads `path`; nothing when it cannot be read or holds no entry. The dictionaries of one
    // path are loaded once per process and shared.
    static std::shared_ptr<const PronouncingDictionary> load(const QString& path);
    // A dictionary from text (tests, small models).
    static std::shared_ptr<const PronouncingDictionary> fromText(QByteArray text);

    // The pronunciations of `word` (compared in lower case), main one first. A word the
    // dictionary only knows with punctuation (don't, o'clock, u.s) is found by its letters
    // alone (dont, oclock, us) when no entry has exactly that spelling.
    QByteArrayList pronunciations(const QString& word) const;

    // Every phone the dictionary uses: the model's phone set.
    const QSet<QByteArray>& phones() const { return m_phones; }
    qsizetype size() const { return qsizetype(m_entries.size()); }

private:
    struct Entry {
        quint32 line;
        quint16 wordLength;
        quint16 lineLength;
    };

    explicit PronouncingDictionary(QByteArray text);
    QByteArrayView wordOf(const Entry& entry) const;
    QByteArrayList lookup(QByteArrayView word) const;

    QByteArray m_text;
    std::vector<Entry> m_entries; // sorted by word
    QHash<QByteArray, QByteArray> m_byLetters; // letters-only spelling -> headword with punctuation
    QSet<QByteArray> m_phones;
};

} // namespace velmora
