/*
 * Parses a pronouncing dictionary's text, one headword and its phones per line, and answers which
 * phone strings a word has. The text stays in memory whole; entries hold only offsets into it and
 * are sorted by headword, so that lookups are binary searches. A second index maps punctuated
 * headwords, stripped to their letters, back to their spelling, for words that fail an exact
 * lookup. Loaded dictionaries are shared by path for as long as a caller holds one.
 */
#include "platform/pocketsphinx/PronouncingDictionary.h"

#include <QFile>
#include <QMutex>

#include <algorithm>
#include <map>

namespace velmora {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The headword without its "(n)" alternative marker.
QByteArrayView baseWord(QByteArrayView word)
{
    // A parenthesis that opens the word marks no alternative, so such a headword stays whole.
    if (word.endsWith(')')) {
        const qsizetype open = word.lastIndexOf('(');
        if (open > 0)
            return word.first(open);
    }
    return word;
}

QByteArray lettersOnly(QByteArrayView word)
{
    QByteArray out;
    for (char c : word) {
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters and are kept, so accented
        // letters survive intact.
        if (QChar::isLetterOrNumber(uchar(c)) || uchar(c) >= 0x80)
            out += c;
    }
    return out;
}

} // namespace

std::shared_ptr<const PronouncingDictionary> PronouncingDictionary::load(const QString& path)
{
    static QMutex mutex;
    static std::map<QString, std::weak_ptr<const PronouncingDictionary>> cache;
    // Held while parsing too, so that threads asking for the same path at once parse it once.
    QMutexLocker lock(&mutex);
    if (auto cached = cache[path].lock())
        return cached;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto dictionary = fromText(file.readAll());
    if (dictionary)
        cache[path] = dictionary;
    return dictionary;
}

std::shared_ptr<const PronouncingDictionary> PronouncingDictionary::fromText(QByteArray text)
{
    std::shared_ptr<const PronouncingDictionary> dictionary(new PronouncingDictionary(std::move(text)));
    return dictionary->m_entries.empty() ? nullptr : dictionary;
}

PronouncingDictionary::PronouncingDictionary(QByteArray text)
    : m_text(std::move(text))
{
    const char* data = m_text.constData();
    const qsizetype size = m_text.size();
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype end = m_text.indexOf('\n', pos);
        if (end < 0)
            end = size;
        qsizetype wordEnd = pos;
        while (wordEnd < end && !isSpace(data[wordEnd]))
            ++wordEnd;
        const QByteArrayView line(data + pos, end - pos);
        // Lengths are stored in 16 bits, so longer lines are skipped, as are comments and words
        // with nothing after them.
        if (wordEnd > pos && wordEnd < end && end - pos < 0xffff && !line.startsWith(";;;")) {
            // For "cat K AE T" the word length is 3 and the line length 10, both counted from the
            // line's start.
            Entry entry { quint32(pos), quint16(wordEnd - pos), quint16(end - pos) };
            bool hasPhone = false;
            for (const QByteArray& phone : line.sliced(wordEnd - pos).toByteArray().simplified().split(' ')) {
                if (!phone.isEmpty()) {
                    m_phones.insert(phone);
                    hasPhone = true;
                }
            }
            if (hasPhone)
                m_entries.push_back(entry);
        }
        pos = end + 1;
    }
    // Stable, so of duplicate headwords the first in the text stays first, and that is the one
    // lookup finds.
    std::stable_sort(
        m_entries.begin(), m_entries.end(), [this](const Entry& a, const Entry& b) { return wordOf(a) < wordOf(b); });
    for (const Entry& entry : m_entries) {
        const QByteArrayView word = baseWord(wordOf(entry));
        const QByteArray letters = lettersOnly(word);
        // Only headwords that lose a character are indexed: "o'clock" goes under "oclock". The
        // first spelling in sorted order wins.
        if (letters.size() != word.size() && !letters.isEmpty() && !m_byLetters.contains(letters))
            m_byLetters.insert(letters, word.toByteArray());
    }
}

QByteArrayView PronouncingDictionary::wordOf(const Entry& entry) const
{
    return QByteArrayView(m_text.constData() + entry.line, entry.wordLength);
}

QByteArrayList PronouncingDictionary::lookup(QByteArrayView word) const
{
    QByteArrayList out;
    auto find = [this](QByteArrayView key) -> const Entry* {
        auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
            [this](const Entry& e, QByteArrayView k) { return wordOf(e) < k; });
        return it != m_entries.end() && wordOf(*it) == key ? &*it : nullptr;
    };
    // Tries "word", "word(2)", "word(3)" and so on, and stops at the first one missing, so
    // alternatives after a gap in the numbering are not returned.
    for (int variant = 1;; ++variant) {
        const QByteArray key
            = variant == 1 ? word.toByteArray() : word.toByteArray() + '(' + QByteArray::number(variant) + ')';
        const Entry* entry = find(key);
        if (!entry)
            break;
        const QByteArrayView line(
            m_text.constData() + entry->line + entry->wordLength, entry->lineLength - entry->wordLength);
        out.append(line.toByteArray().simplified());
    }
    return out;
}

QByteArrayList PronouncingDictionary::pronunciations(const QString& word) const
{
    const QByteArray key = word.toLower().toUtf8();
    if (key.isEmpty())
        return {};
    QByteArrayList found = lookup(key);
    if (found.isEmpty()) {
        auto it = m_byLetters.constFind(key);
        if (it != m_byLetters.constEnd())
            found = lookup(*it);
    }
    return found;
}

} // namespace velmora
