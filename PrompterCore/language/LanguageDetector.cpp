#include "PrompterCore/language/LanguageDetector.h"

#include "PrompterCore/text/TextUnits.h"

// The CLD2 header uses FILE without including it, so <cstdio> stands in a block of its own.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>

namespace velmora {

namespace {

// CLD2 still names a few languages by their withdrawn codes; locales use the current ones.
QString currentCode(const char* code)
{
    static const struct {
        const char* cld2;
        const char* locale;
    } renamed[] = { { "iw", "he" }, { "jw", "jv" }, { "in", "id" }, { "no", "nb" }, { "zh", "zh-Hans" } };
    for (const auto& entry : renamed) {
        if (qstrcmp(code, entry.cld2) == 0)
            return QString::fromLatin1(entry.locale);
    }
    return QString::fromLatin1(code);
}

} // namespace

QString LanguageDetector::locale(const QString& text)
{
    const QByteArray sample = TextUnits::leftGraphemes(text, sampleCharacters).toUtf8();

    CLD2::Language top3[3];
    int percent3[3];
    double scores3[3];
    int textBytes = 0;
    bool reliable = false;
    int validPrefixBytes = 0;
    const CLD2::Language language = CLD2::ExtDetectLanguageSummaryCheckUTF8(sample.constData(), int(sample.size()),
        true, nullptr, 0, top3, percent3, scores3, nullptr, &textBytes, &reliable, &validPrefixBytes);

    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE || !reliable)
        return QStringLiteral("en-US");
    if (language == CLD2::SWEDISH)
        return QStringLiteral("sv-SE");
    return currentCode(CLD2::LanguageCode(language));
}

} // namespace velmora
