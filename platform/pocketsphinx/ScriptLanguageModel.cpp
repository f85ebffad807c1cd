#include "platform/pocketsphinx/ScriptLanguageModel.h"

#include "platform/pocketsphinx/EspeakPhonemizer.h"
#include "platform/pocketsphinx/NgramModelBuilder.h"
#include "platform/pocketsphinx/PronouncingDictionary.h"

#include <QHash>
#include <QRegularExpression>

namespace velmora {

ScriptLanguageModel ScriptLanguageModel::build(
    const QStringList& contextualStrings, const PronouncingDictionary& dictionary, const EspeakPhonemizer* phonemizer)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QList<QStringList> fragments;
    QStringList distinct;
    QHash<QString, QByteArrayList> pronunciations;
    for (const QString& text : contextualStrings) {
        QStringList words = text.toLower().split(space, Qt::SkipEmptyParts);
        for (const QString& word : words) {
            if (!pronunciations.contains(word)) {
                pronunciations.insert(word, dictionary.pronunciations(word));
                distinct.append(word);
            }
        }
        if (!words.isEmpty())
            fragments.append(words);
    }

    ScriptLanguageModel model;
    QStringList missing;
    for (const QString& word : distinct) {
        if (pronunciations.value(word).isEmpty())
            missing.append(word);
    }
    if (!missing.isEmpty() && phonemizer) {
        const QHash<QString, QByteArray> spoken = phonemizer->pronounce(missing);
        for (auto it = spoken.cbegin(); it != spoken.cend(); ++it) {
            pronunciations[it.key()] = { it.value() };
            model.m_spokenByEspeak.append(it.key());
        }
    }

    NgramModelBuilder builder;
    for (const QStringList& words : fragments) {
        QStringList run;
        for (const QString& word : words) {
            if (pronunciations.value(word).isEmpty()) {
                builder.addFragment(run);
                run.clear();
                if (!model.m_leftOut.contains(word))
                    model.m_leftOut.append(word);
            } else {
                run.append(word);
            }
        }
        builder.addFragment(run);
    }

    model.m_words = builder.words();
    for (const QString& word : model.m_words) {
        const QByteArray name = word.toUtf8();
        const QByteArrayList& variants = pronunciations[word];
        for (qsizetype i = 0; i < variants.size(); ++i) {
            model.m_dictionary += name;
            if (i > 0)
                model.m_dictionary += '(' + QByteArray::number(i + 1) + ')';
            model.m_dictionary += ' ' + variants[i] + '\n';
        }
    }
    if (!builder.isEmpty())
        model.m_arpa = builder.arpa();
    model.m_spokenByEspeak.sort();
    return model;
}

} // namespace velmora
