#pragma once

#include "platform/pocketsphinx/NgramModelBuilder.h"

#include <QByteArray>
#include <QStringList>

namespace velmora {

class EspeakPhonemizer;
class PronouncingDictionary;

// The language model and pronouncing dictionary that let a recogniser expect a script: an
// n-gram model over the words of the contextual strings (each string a run of spoken words)
// and a dictionary of just those words. Pronunciations come from the model's dictionary; a word
// it lacks is spoken by espeak-ng and mapped to the model's phones, and a word neither knows is
// left out (a string is split where it stood).
//
// Besides the script it may hold the spoken commands, each phrase a run of its own pronounced
// as a Swedish speaker says it (SwedishCommandWords), and filler words: common words of the
// language at a low weight, only reached by backing off, which absorb what a speaker says off
// the script.
class ScriptLanguageModel {
public:
    struct Extras {
        QStringList commandPhrases;
        // The share of the unigram probability the command words get together, and the share of
        // an utterance's first word they get together: a command is said on its own between
        // sentences, so it begins an utterance far more often than it stands inside one.
        double commandMass = 0;
        double commandStartShare = 0;
        // Words to keep besides the script; those the dictionary lacks are left out.
        QStringList fillerWords;
        // The share of the unigram probability the fillers get together.
        double fillerMass = 0;
        // Speaks the script's words in another accent of the language; its pronunciations join
        // the dictionary's as variants.
        const EspeakPhonemizer* accent = nullptr;
    };

    // Blocks while espeak-ng runs: build off the main thread. `phonemizer` may be null.
    static ScriptLanguageModel build(const QStringList& contextualStrings, const PronouncingDictionary& dictionary,
        const EspeakPhonemizer* phonemizer, const Extras& extras);
    static ScriptLanguageModel build(const QStringList& contextualStrings, const PronouncingDictionary& dictionary,
        const EspeakPhonemizer* phonemizer)
    {
        return build(contextualStrings, dictionary, phonemizer, Extras());
    }

    // The words of one contextual string as the model holds them: split by white space, in
    // lower case.
    static QStringList wordsOf(const QString& contextualString);

    bool isEmpty() const { return m_words.isEmpty(); }
    // The words of the model (script, commands and fillers), sorted.
    const QStringList& words() const { return m_words; }
    // Words that could not be pronounced, in first-seen order.
    const QStringList& leftOut() const { return m_leftOut; }
    // Words whose pronunciation came from espeak-ng.
    const QStringList& spokenByEspeak() const { return m_spokenByEspeak; }
    // The words of the command phrases.
    const QStringList& commandWords() const { return m_commandWords; }
    // The filler words the model holds.
    qsizetype fillerCount() const { return m_fillerCount; }

    QByteArray dictionaryText() const { return m_dictionary; }
    // The model as ARPA text; with `expected`, an utterance is likelier to begin with the first
    // word of each of them (sharing `share` of its first word's probability evenly), and any of
    // their words likelier anywhere (sharing `windowShare` of the unigram probability). The
    // command words take their share of an utterance's first word besides.
    QByteArray arpaText(const QList<QStringList>& expected = {}, double share = 0, double windowShare = 0) const;

    // What the script may say next after `lastWords` were said: the `ahead` words after each
    // place where the script holds the last two of them in a row (or, where it holds them
    // nowhere, the last one), if there are at most `places` such places; the first words of
    // each contextual string when nothing has been said. Empty when the place is unclear.
    QList<QStringList> wordsAfter(const QStringList& lastWords, int ahead = 1, int places = 3) const;
    // Whether `said` reads any of the script: two of its words in a row that the script holds in
    // a row, in one contextual string.
    bool readsScript(const QStringList& said) const;

private:
    QStringList m_words;
    QStringList m_leftOut;
    QStringList m_spokenByEspeak;
    qsizetype m_fillerCount = 0;
    QByteArray m_dictionary;
    NgramModelBuilder m_builder;
    // The script's words, each contextual string's as the model reads them.
    QList<QStringList> m_script;
    // The command words, likelier where an utterance begins, and their share there.
    QStringList m_commandWords;
    double m_commandStartShare = 0;
};

} // namespace velmora
