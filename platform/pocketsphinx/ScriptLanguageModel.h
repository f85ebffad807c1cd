#pragma once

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
        // The share of the unigram probability the command words get together.
        double commandMass = 0;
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
    // The filler words the model holds.
    qsizetype fillerCount() const { return m_fillerCount; }

    QByteArray dictionaryText() const { return m_dictionary; }
    QByteArray arpaText() const { return m_arpa; }

private:
    QStringList m_words;
    QStringList m_leftOut;
    QStringList m_spokenByEspeak;
    qsizetype m_fillerCount = 0;
    QByteArray m_dictionary;
    QByteArray m_arpa;
};

} // namespace velmora
