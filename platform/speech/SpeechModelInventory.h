#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// The speech models installed on this machine. A model is a folder named after its locale
// ("en-us", "sv-SE", "sv") in one of the model folders: the data folder's "models" (where a
// user drops a language) and the system's PocketSphinx model folder. It holds an acoustic model
// (a folder with an "mdef" file: the model folder itself or one inside it), a pronouncing
// dictionary ("*.dict") and, optionally, a generic language model ("*.lm.bin", "*.lm" or
// "*.arpa"; phone-loop models "*-phone*" are not language models).
class SpeechModelInventory {
public:
    struct Model {
        QString locale; // the folder's name
        QString acousticModel;
        QString dictionary;
        QString languageModel; // empty when the model has none

        bool operator==(const Model&) const = default;
    };

    // Searches `roots` in order: the first is preferred when two hold a model for a locale.
    explicit SpeechModelInventory(QStringList roots);

    // The models installed on this machine: those of the default roots.
    static SpeechModelInventory installed();
    // The data folder's "models", then the system's model folder.
    static QStringList defaultRoots();

    // The model for `locale`: one named exactly after it ("en-us" for en_US) or else one for its
    // language ("en-gb" or "en" for en_US); nothing when no model for the language is installed.
    std::optional<Model> find(const QLocale& locale) const;

    // Every usable model, in search order.
    QList<Model> models() const;

    // The model found in `folder`, if it holds one.
    static std::optional<Model> modelIn(const QString& folder);

private:
    QStringList m_roots;
};

} // namespace velmora
