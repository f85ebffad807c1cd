/*
 * Counts and cuts text by grapheme clusters and composes it to NFC, working on UTF-16 through ICU.
 * Counting and cutting both go through walkClusters, which steps over plain text itself and hands
 * the rest to a break iterator kept per thread. Where ICU fails, each method still returns a
 * result: code units counted as characters, or the text uncomposed.
 */
#include "PrompterCore/text/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>

#include <memory>

namespace velmora {

namespace {

// Below U+0300 every code unit is a character of its own except CR LF, which is one cluster.
bool isTrivial(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x300)
            return false;
    }
    return true;
}

// A break iterator holds its text and position, so threads can't share one; each thread makes its
// own on first use. A failed creation leaves null for the rest of the thread, which walkClusters
// checks.
icu::BreakIterator* characterIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return iterator.get();
}

// Walks the clusters of `text`, stopping after `limit`; returns {clusters, utf16 end}.
std::pair<qsizetype, qsizetype> walkClusters(QStringView text, qsizetype limit)
{
    if (isTrivial(text)) {
        qsizetype clusters = 0;
        qsizetype i = 0;
        while (i < text.size() && clusters < limit) {
            // CR LF advances two units but counts once: "a\r\nb" with limit 2 ends at offset 3.
            i += (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
            ++clusters;
        }
        return { clusters, i };
    }
    icu::BreakIterator* it = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    if (!it || U_FAILURE(status)) {
        utext_close(ut);
        const qsizetype n = std::min(limit, text.size());
        return { n, n };
    }
    it->setText(ut, status);
    qsizetype clusters = 0;
    qsizetype end = 0;
    for (int32_t pos = it->next(); pos != icu::BreakIterator::DONE && clusters < limit; pos = it->next()) {
        ++clusters;
        end = pos;
    }
    utext_close(ut);
    return { clusters, end };
}

} // namespace

qsizetype TextUnits::graphemeCount(QStringView text)
{
    return walkClusters(text, std::numeric_limits<qsizetype>::max()).first;
}

QStringView TextUnits::leftGraphemes(QStringView text, qsizetype count)
{
    if (count <= 0)
        return text.first(0);
    return text.first(walkClusters(text, count).second);
}

QString TextUnits::nfc(QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text.toString();
    // Aliases the caller's units without copying, so they must stay alive as long as source.
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status))
        return text.toString();
    // isNormalized may have left an error in status, and ICU calls return at once when handed one.
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return text.toString();
    return QString(reinterpret_cast<const QChar*>(composed.getBuffer()), composed.length());
}

} // namespace velmora
