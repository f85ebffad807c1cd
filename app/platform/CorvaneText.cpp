/*
 * Compares texts by their composed (NFC) form through ICU.
 */
#include "app/platform/CorvaneText.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace velmora {

namespace {

icu::UnicodeString unicode(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

icu::UnicodeString composedUnicode(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without a normalizer the raw text is compared, so an order still results.
    if (U_FAILURE(status))
        return unicode(text);
    icu::UnicodeString composed = nfc->normalize(unicode(text), status);
    return U_FAILURE(status) ? unicode(text) : composed;
}

} // namespace

bool CorvaneText::equivalent(const QString& a, const QString& b)
{
    return a == b || compare(a, b) == 0;
}

int CorvaneText::compare(const QString& a, const QString& b)
{
    // Code point order puts U+1F600 after U+FF5E; by UTF-16 units its surrogate 0xD83D would come
    // first.
    return composedUnicode(a).compareCodePointOrder(composedUnicode(b));
}

} // namespace velmora
