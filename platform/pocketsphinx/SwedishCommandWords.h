#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringView>

namespace velmora {

// Pronunciations, in the phones of the English speech model, of the few Swedish words a speaker
// says to the prompter besides the script: the spoken commands ("kör", "kör inspelningen",
// "ta om", "ta om tagningen"). Whatever language the script is in, these are said in Swedish,
// so an English model must expect them as a Swedish speaker says them.
//
// Each word's phonemes are those of espeak-ng's Swedish voice (`espeak-ng -q --ipa -v sv`,
// recorded here so that no program runs when a recogniser gets ready), mapped symbol by symbol
// to the nearest English phones: the Swedish sounds English lacks become their closest English
// neighbours (ɕ as in "sh", ø before r as the vowel of "fur", long e as in "day"), the rest map
// as for English words (EspeakPhonemizer). Where the English model hears the Swedish word
// otherwise (its phone recogniser reads espeak-ng's Swedish "om" as "AO L": the rounded [ɔ]
// runs into the [m]), that reading is a second pronunciation. The table is bounded: only these
// words, nothing taken from outside at run time.
class SwedishCommandWords {
public:
    struct Entry {
        const char* word;
        const char16_t* ipa; // as espeak-ng's Swedish voice writes it
        // How the English model hears the word where that differs from the mapping: a second
        // pronunciation in its phones, or null.
        const char* heardAs;
    };
    // Every word of the table, with its recorded phonemes.
    static const Entry* begin();
    static const Entry* end();

    // The word's pronunciations in English phones ("SH ER" for "kör"), the mapped one first;
    // empty for a word not in the table.
    static QByteArrayList pronunciations(const QString& word);

    // English phones for Swedish IPA as espeak-ng writes it; empty when a symbol has no mapping.
    static QByteArray phonesFromSwedishIpa(QStringView ipa);
};

} // namespace velmora
