#include "platform/pocketsphinx/CommonWords.h"

#include "platform/logging/Logging.h"

#include <QMutex>

#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace velmora {

namespace {

bool isPlainWord(const QString& word)
{
    return !word.isEmpty()
        && std::all_of(word.begin(), word.end(), [](QChar c) { return c.isLetter() && c.isLower(); });
}

// Every plain word of the model with its unigram score, most probable first.
std::vector<QString> rankedWords(const QString& path)
{
    // The log tables are counted references: the model takes its own, this function gives back
    // the one it made whatever the read did.
    const std::unique_ptr<logmath_t, int (*)(logmath_t*)> logMath(logmath_init(1.0001, 0, 0), &logmath_free);
    if (!logMath)
        return {};
    ngram_model_t* model = ngram_model_read(nullptr, path.toLocal8Bit().constData(), NGRAM_AUTO, logMath.get());
    if (!model) {
        qCWarning(lcSpeech) << "the language model" << path << "could not be read for its common words";
        return {};
    }
    std::vector<std::pair<int, QString>> scored;
    // The model's order is its "size"; the word count is the first of its counts.
    const int size = int(ngram_model_get_counts(model)[0]);
    for (int id = 0; id < size; ++id) {
        const char* text = ngram_word(model, id);
        if (!text)
            continue;
        const QString word = QString::fromUtf8(text);
        if (isPlainWord(word))
            scored.emplace_back(ngram_score(model, text, nullptr), word);
    }
    ngram_model_free(model);
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<QString> out;
    out.reserve(scored.size());
    for (auto& [score, word] : scored)
        out.push_back(std::move(word));
    return out;
}

} // namespace

QStringList CommonWords::of(const QString& path, int count)
{
    // Only the head of the list is ever asked for: keep that much of each model.
    constexpr size_t kept = 2000;
    static QMutex mutex;
    static std::map<QString, std::vector<QString>> cache;
    QMutexLocker lock(&mutex);
    auto it = cache.find(path);
    if (it == cache.end()) {
        std::vector<QString> words = rankedWords(path);
        if (words.size() > kept)
            words.resize(kept);
        it = cache.emplace(path, std::move(words)).first;
    }
    QStringList out;
    for (size_t i = 0; i < it->second.size() && out.size() < count; ++i)
        out.append(it->second[i]);
    return out;
}

} // namespace velmora
