/*
 * Turns contextual strings, command phrases and fillers into an n-gram model and a matching
 * dictionary text. build first gathers pronunciations for each word, then cuts each string where a
 * word has none, and hands the remaining runs to the NgramModelBuilder it keeps. arpaText writes
 * the model from that builder on request, weighted for what is expected next. wordsAfter and
 * readsScript search the stored script instead, comparing words exactly, so their input must be in
 * the lower-case form wordsOf gives.
 */
#include "platform/pocketsphinx/ScriptLanguageModel.h"

#include "platform/pocketsphinx/EspeakPhonemizer.h"
#include "platform/pocketsphinx/NgramModelBuilder.h"
#include "platform/pocketsphinx/PronouncingDictionary.h"
#include "platform/pocketsphinx/SwedishCommandWords.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace velmora {

QStringList ScriptLanguageModel::wordsOf(const QString& contextualString)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return contextualString.toLower().split(space, Qt::SkipEmptyParts);
}

ScriptLanguageModel ScriptLanguageModel::build(const QStringList& contextualStrings,
    const PronouncingDictionary& dictionary, const EspeakPhonemizer* phonemizer, const Extras& extras)
{
    QList<std::pair<QStringList, bool>> fragments; // the words, and whether they are a command
    QStringList distinct;
    QSet<QString> seen;
    QHash<QString, QByteArrayList> pronunciations;
    // Indexing `pronunciations` makes a key even for a word nobody can pronounce. An empty list
    // under a key therefore means "met but unknown", which the steps below test for.
    const auto addFragment = [&](const QString& text, bool command) {
        QStringList words = wordsOf(text);
        for (const QString& word : words) {
            QByteArrayList& known = pronunciations[word];
            if (command) {
                // The Swedish ways first; the dictionary's own after them.
                const QByteArrayList swedish = SwedishCommandWords::pronunciations(word);
                // Going backwards while prepending keeps the Swedish order: ways [a, b] before a
                // known [c] give [b, c], then [a, b, c]. A way already known stays where it is.
                for (auto it = swedish.crbegin(); it != swedish.crend(); ++it) {
                    if (!known.contains(*it))
                        known.prepend(*it);
                }
            }
            // The dictionary is asked once per word, but the Swedish ways above are added even
            // when the script had the word first.
            if (!seen.contains(word)) {
                seen.insert(word);
                for (const QByteArray& phones : dictionary.pronunciations(word)) {
                    if (!known.contains(phones))
                        known.append(phones);
                }
                distinct.append(word);
            }
        }
        if (!words.isEmpty())
            fragments.append({ words, command });
    };
    for (const QString& text : contextualStrings)
        addFragment(text, false);
    for (const QString& phrase : extras.commandPhrases)
        addFragment(phrase, true);

    ScriptLanguageModel model;
    QStringList missing;
    for (const QString& word : distinct) {
        if (pronunciations.value(word).isEmpty())
            missing.append(word);
    }
    // Only words without any pronunciation go to the phonemizer. One it does not return keeps its
    // empty list and ends in m_leftOut.
    if (!missing.isEmpty() && phonemizer) {
        const QHash<QString, QByteArray> spoken = phonemizer->pronounce(missing);
        for (auto it = spoken.cbegin(); it != spoken.cend(); ++it) {
            pronunciations[it.key()] = { it.value() };
            model.m_spokenByEspeak.append(it.key());
        }
    }

    // An accent only adds a variant to a word that already has a pronunciation; it cannot bring
    // back one that would be left out. Command phrases are not sent.
    if (extras.accent) {
        QStringList scriptWords;
        for (const auto& [words, command] : fragments) {
            if (!command)
                scriptWords += words;
        }
        const QHash<QString, QByteArray> accented = extras.accent->pronounce(scriptWords);
        for (auto it = accented.cbegin(); it != accented.cend(); ++it) {
            QByteArrayList& known = pronunciations[it.key()];
            if (!known.isEmpty() && !known.contains(it.value()))
                known.append(it.value());
        }
    }

    NgramModelBuilder builder;
    QStringList commandWords;
    for (const auto& [words, command] : fragments) {
        QStringList run;
        // Ends the current run, so no word sequence bridges a missing word: "open xyzzy door" with
        // "xyzzy" unknown becomes the runs "open" and "door".
        const auto add = [&builder, &run, &commandWords, command = command] {
            if (command) {
                builder.addLinks(run);
                commandWords += run;
            } else {
                builder.addFragment(run);
            }
            run.clear();
        };
        for (const QString& word : words) {
            if (pronunciations.value(word).isEmpty()) {
                add();
                if (!model.m_leftOut.contains(word))
                    model.m_leftOut.append(word);
            } else {
                run.append(word);
            }
        }
        add();
    }
    // m_words and m_script are still empty here, so isEmpty() holds and the script searches find
    // nothing.
    if (builder.isEmpty())
        return model;

    // Commands and fillers have unigrams of their own, each group at its weight; the script's
    // words are neither.
    builder.addFillers(commandWords, extras.commandMass);
    QStringList fillers;
    for (const QString& word : extras.fillerWords) {
        const QString lower = word.toLower();
        // A word already met in a fragment keeps the pronunciations gathered for it; the
        // dictionary is asked only for new ones. The empty list of a left-out word keeps it from
        // returning as a filler.
        if (!pronunciations.contains(lower)) {
            const QByteArrayList known = dictionary.pronunciations(lower);
            if (known.isEmpty())
                continue;
            pronunciations.insert(lower, known);
        } else if (pronunciations.value(lower).isEmpty()) {
            continue;
        }
        // A command word takes its weight from the command group alone.
        if (!commandWords.contains(lower))
            fillers.append(lower);
    }
    builder.addFillers(fillers, extras.fillerMass);
    model.m_fillerCount = fillers.size();

    model.m_words = builder.words();
    for (const QString& word : model.m_words) {
        const QByteArray name = word.toUtf8();
        // The first variant bears the plain word and later ones are numbered from 2: "read R IY
        // D", then "read(2) R EH D".
        const QByteArrayList& variants = pronunciations[word];
        for (qsizetype i = 0; i < variants.size(); ++i) {
            model.m_dictionary += name;
            if (i > 0)
                model.m_dictionary += '(' + QByteArray::number(i + 1) + ')';
            model.m_dictionary += ' ' + variants[i] + '\n';
        }
    }
    model.m_builder = std::move(builder);
    model.m_commandWords = commandWords;
    model.m_commandWords.removeDuplicates();
    model.m_commandStartShare = extras.commandStartShare;
    // The script is stored uncut, left-out words included, so wordsAfter may return words the
    // model does not hold.
    for (const QString& text : contextualStrings)
        model.m_script.append(wordsOf(text));
    model.m_spokenByEspeak.sort();
    return model;
}

QByteArray ScriptLanguageModel::arpaText(const QList<QStringList>& expected, double share, double windowShare) const
{
    std::vector<NgramModelBuilder::StartWord> starts;
    QStringList window;
    for (const QStringList& words : expected) {
        if (words.isEmpty())
            continue;
        // Empty entries still count in the divisor: a share of 0.6 over four entries gives 0.15
        // for each, and an empty one leaves its part unassigned.
        starts.push_back({ words.first(), share / double(expected.size()) });
        for (const QString& word : words) {
            if (!window.contains(word))
                window.append(word);
        }
    }
    for (const QString& word : m_commandWords)
        starts.push_back({ word, m_commandStartShare / double(m_commandWords.size()) });
    return m_builder.arpa(starts, window, windowShare);
}

QList<QStringList> ScriptLanguageModel::wordsAfter(const QStringList& lastWords, int ahead, int places) const
{
    QList<QStringList> out;
    if (lastWords.isEmpty()) {
        for (const QStringList& words : m_script) {
            if (!words.isEmpty())
                out.append(words.mid(0, ahead));
        }
        return out;
    }
    // The longer context goes first. With "we go home" and "they go away", "we go" yields only
    // "home", while "you go" falls back to "go" and yields both endings. A match at the end of a
    // string is no place, as nothing follows it.
    for (qsizetype held : { qsizetype(2), qsizetype(1) }) {
        if (lastWords.size() < held)
            continue;
        const QStringList tail = lastWords.mid(lastWords.size() - held);
        out.clear();
        for (const QStringList& words : m_script) {
            for (qsizetype i = held; i < words.size(); ++i) {
                if (words.mid(i - held, held) != tail)
                    continue;
                // One place too many ends the search outright. Falling back to one word could not
                // help, since each place matching two words also matches the last one.
                if (out.size() == places)
                    return {};
                out.append(words.mid(i, ahead));
            }
        }
        if (!out.isEmpty())
            return out;
    }
    return {};
}

bool ScriptLanguageModel::readsScript(const QStringList& said) const
{
    QSet<QString> pairs;
    // Words hold no white space, so a pair joined by a space is unambiguous. Fewer than two words
    // make no pair and read nothing.
    for (qsizetype i = 1; i < said.size(); ++i)
        pairs.insert(said[i - 1] + u' ' + said[i]);
    if (pairs.isEmpty())
        return false;
    for (const QStringList& words : m_script) {
        for (qsizetype i = 1; i < words.size(); ++i) {
            if (pairs.contains(words[i - 1] + u' ' + words[i]))
                return true;
        }
    }
    return false;
}

} // namespace velmora
