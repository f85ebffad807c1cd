/*
 * Looks a spoken word up in a fixed table of recorded Swedish phonemes and returns its
 * pronunciations as phones of the English model. The phonemes are first rewritten into English IPA
 * symbols, then handed to EspeakPhonemizer, which turns them into phones. Both tables are
 * constants, so calls share no changing state and may come in any order.
 */
#include "platform/pocketsphinx/SwedishCommandWords.h"

#include "platform/pocketsphinx/EspeakPhonemizer.h"

#include <iterator>
#include <utility>

namespace velmora {

namespace {

constexpr SwedishCommandWords::Entry table[] = {
    { "kör", u"ɕˈøːr", nullptr },
    { "ta", u"tˈɑː", nullptr },
    { "om", u"ˈɔm", "AO L" },
    { "tagningen", u"tˈɑːŋnɪŋən", nullptr },
    { "inspelningen", u"ˈɪnspeːlnˌɪŋən", nullptr },
};

// Swedish sounds that English lacks, as the nearest English sound in espeak-ng's English symbols;
// longest first, so that a vowel with its length or its r wins over the vowel alone.
constexpr std::pair<std::u16string_view, std::u16string_view> nearestEnglish[] = {
    { u"øːr", u"ɜːɹ" },
    { u"ør", u"ɜːɹ" },
    { u"øː", u"ɜː" },
    { u"ø", u"ɜ" },
    { u"œ", u"ɜ" },
    { u"eː", u"eɪ" },
    { u"ɛː", u"ɛ" },
    { u"ʉː", u"uː" },
    { u"ʉ", u"ʊ" },
    { u"ɵ", u"ʊ" },
    { u"yː", u"iː" },
    { u"y", u"i" },
    { u"ʏ", u"ɪ" },
    { u"ɕ", u"ʃ" },
    { u"ɧ", u"ʃ" },
    { u"ʂ", u"ʃ" },
    { u"ɖ", u"d" },
    { u"ʈ", u"t" },
    { u"ɳ", u"n" },
    { u"ɭ", u"l" },
};

} // namespace

const SwedishCommandWords::Entry* SwedishCommandWords::begin()
{
    return std::begin(table);
}

const SwedishCommandWords::Entry* SwedishCommandWords::end()
{
    return std::end(table);
}

QByteArrayList SwedishCommandWords::pronunciations(const QString& word)
{
    for (const Entry& entry : table) {
        // The match is exact, case included: "Kör" finds nothing, so callers pass the word in
        // lower case.
        if (word == QString::fromUtf8(entry.word)) {
            QByteArrayList out;
            // A mapping that fails adds no entry, so a word without a second reading then gives an
            // empty list, just like an unknown word.
            if (const QByteArray phones = phonesFromSwedishIpa(QStringView(entry.ipa)); !phones.isEmpty())
                out.append(phones);
            if (entry.heardAs)
                out.append(QByteArray(entry.heardAs));
            return out;
        }
    }
    return {};
}

QByteArray SwedishCommandWords::phonesFromSwedishIpa(QStringView ipa)
{
    QString english;
    qsizetype i = 0;
    while (i < ipa.size()) {
        bool replaced = false;
        // The first match wins, so order matters: in "ɕˈøːr", ɕ becomes ʃ, the stress mark is
        // copied, and "øːr" becomes "ɜːɹ" before "øː" could take its part.
        for (const auto& [swedish, nearest] : nearestEnglish) {
            const QStringView symbol(swedish.data(), qsizetype(swedish.size()));
            if (ipa.sliced(i).startsWith(symbol)) {
                english += QStringView(nearest.data(), qsizetype(nearest.size()));
                i += symbol.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            english += ipa[i++];
    }
    return EspeakPhonemizer::phonesFromIpa(english);
}

} // namespace velmora
