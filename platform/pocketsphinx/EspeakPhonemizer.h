#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace velmora {

// Pronunciations for words a recogniser's dictionary lacks, from espeak-ng's phonemes (IPA)
// mapped to the ARPAbet phones of the Sphinx models. espeak-ng runs as a program from an
// argument list, with the words on its standard input and a time limit.
//
// However many words espeak-ng cannot say, the words take one run per `wordsPerRun` of them:
// a fixed separator sentence follows every word, so each word's output is found between two
// separators whatever espeak-ng makes of the word (nothing, or several lines).
class EspeakPhonemizer {
public:
    static constexpr qsizetype wordsPerRun = 250;

    // `voice` is an espeak-ng voice ("en-us"); `phoneSet` the phones the model knows; `program`
    // the espeak-ng to run (a name looked up in PATH, or a path).
    EspeakPhonemizer(QString voice, QSet<QByteArray> phoneSet,
        std::chrono::milliseconds timeLimit = std::chrono::seconds(10),
        QString program = QString::fromLatin1(defaultProgram));

    // The espeak-ng voice for a locale name ("en_US" -> "en-us", "sv_SE" -> "sv-se").
    static QString voiceFor(const QString& localeName);

    // Pronunciations ("HH AH L OW") of the words that espeak-ng could speak and whose phones all
    // map into the phone set; the others are missing from the answer (and logged once). Blocks
    // while espeak-ng runs: call it off the main thread. A word asked for again is answered from
    // the earlier run; so one phonemizer is used from one thread at a time.
    QHash<QString, QByteArray> pronounce(const QStringList& words) const;

    // ARPAbet phones for one word's IPA ("həlˈoʊ" -> "HH AH L OW"); empty when a symbol has no
    // mapping.
    static QByteArray phonesFromIpa(QStringView ipa);

    // The program's name, looked up in PATH.
    static constexpr const char* defaultProgram = "espeak-ng";

private:
    // espeak-ng's IPA for each of `words` (empty where it said nothing), in order; nothing when
    // it could not run or its output cannot be matched to the words.
    std::optional<QStringList> run(const QStringList& words) const;

    QString m_voice;
    QSet<QByteArray> m_phoneSet;
    std::chrono::milliseconds m_timeLimit;
    QString m_program;
    // The answer for each word espeak-ng has spoken: its phones, or empty where they do not map.
    mutable QHash<QString, QByteArray> m_spoken;
};

} // namespace velmora
