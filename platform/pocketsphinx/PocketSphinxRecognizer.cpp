#include "platform/pocketsphinx/PocketSphinxRecognizer.h"

#include "platform/audio/AudioConversion.h"
#include "platform/audio/MonoResampler.h"
#include "platform/concurrency/SerialQueue.h"
#include "platform/logging/Logging.h"
#include "platform/pocketsphinx/CommonWords.h"
#include "platform/pocketsphinx/EspeakPhonemizer.h"
#include "platform/pocketsphinx/PocketSphinxDecoder.h"
#include "platform/pocketsphinx/PronouncingDictionary.h"
#include "platform/pocketsphinx/ScriptLanguageModel.h"
#include "platform/pocketsphinx/SpeakerAdaptation.h"
#include "platform/pocketsphinx/UtteranceSettler.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace velmora {

class PocketSphinxRecognizer::Task final : public RecognitionTask, public std::enable_shared_from_this<Task> {
public:
    Task(std::weak_ptr<Worker> worker, Request request, ResultHandler handler)
        : request(std::move(request))
        , m_worker(std::move(worker))
        , m_handler(std::move(handler))
    {
    }

    void append(const QAudioBuffer& buffer) override;
    void endAudio() override;
    void cancel() override;

    // Reports a partial result while the task is live.
    void report(const Result& result)
    {
        std::lock_guard lock(m_mutex);
        if (!m_cancelled && !m_finished)
            m_handler(result);
    }
    // Reports the task's last result (final or error); the task is no longer live.
    void finish(const Result& result)
    {
        std::lock_guard lock(m_mutex);
        if (!m_cancelled && !m_finished)
            m_handler(result);
        m_finished = true;
    }
    bool isLive() const
    {
        std::lock_guard lock(m_mutex);
        return !m_cancelled && !m_finished;
    }
    // Audio of a task cancelled before it finished belongs to an abandoned segment.
    bool discardsAudio() const
    {
        std::lock_guard lock(m_mutex);
        return m_cancelledLive;
    }

    const Request request;

private:
    template<typename Work> void submit(Work work);

    std::weak_ptr<Worker> m_worker;
    ResultHandler m_handler;
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    bool m_cancelledLive = false;
    bool m_finished = false;
};

class PocketSphinxRecognizer::Worker {
public:
    Worker(SpeechModelInventory::Model model, QString voice, const Tuning& tuning)
        : m_model(std::move(model))
        , m_voice(std::move(voice))
        , m_tuning(tuning)
        , m_adaptationTools(
              tuning.adaptationSeconds > 0 ? SpeakerAdaptation::installedTools() : SpeakerAdaptation::Tools())
        , m_adaptationFailed(!m_adaptationTools.complete())
    {
    }

    // Everything below runs on the queue's thread, one call at a time.

    std::optional<QString> ensureDecoder(const QStringList& contextualStrings, const QStringList& commandPhrases)
    {
        const QList<QStringList> key { contextualStrings, commandPhrases };
        if (m_decoderKey == key)
            return m_decoderError;
        endUtterance();
        m_decoder.reset();
        m_adapted = m_tuning.adaptSlices <= 0;
        m_decoderKey = key;
        m_decoderError = build(contextualStrings, commandPhrases);
        return m_decoderError;
    }

    void begin(const std::shared_ptr<Task>& task)
    {
        endUtterance();
        m_active = task;
        if (auto error = ensureDecoder(task->request.contextualStrings, task->request.commandPhrases)) {
            task->finish({ std::nullopt, false, *error });
            return;
        }
        if (task->request.spokenBefore) {
            m_lastWords = *task->request.spokenBefore;
            if (m_tuning.runsAcrossPauses)
                m_settler.beginAfter(m_lastWords);
        }
        std::vector<std::int16_t> carried;
        carried.swap(m_carried);
        carriedSamples = 0;
        feed(carried);
    }

    void decode(const std::shared_ptr<Task>& task, const QAudioBuffer& buffer)
    {
        if (task->discardsAudio())
            return;
        // Whole slices only, whatever the size of the source's buffers (a microphone's are a
        // few milliseconds): settling counts hypotheses, one a slice, so a slice must be the
        // same stretch of time on every path.
        const std::vector<std::int16_t> samples
            = m_resampler.process(AudioConversion::toMonoInt16(buffer), buffer.format().sampleRate());
        m_partSlice.insert(m_partSlice.end(), samples.begin(), samples.end());
        const size_t whole = m_partSlice.size() - m_partSlice.size() % size_t(sliceSamples);
        if (whole == 0)
            return;
        const std::vector<std::int16_t> slices(m_partSlice.begin(), m_partSlice.begin() + qsizetype(whole));
        m_partSlice.erase(m_partSlice.begin(), m_partSlice.begin() + qsizetype(whole));
        feed(slices);
    }

    void endAudio(const std::shared_ptr<Task>& task)
    {
        if (task != m_active || !task->isLive())
            return;
        // The audio's last part of a slice; it may end the utterance itself.
        std::vector<std::int16_t> rest;
        rest.swap(m_partSlice);
        feed(rest);
        // Audio that ends inside the first speech: its words come from the second pass too.
        if (task->isLive() && m_decoder && !m_adapted && m_firstSpeechSamples > 0)
            replayFirstSpeech();
        if (!task->isLive())
            return;
        QString words;
        if (m_decoder && m_decoder->inUtterance()) {
            m_decoder->endUtterance();
            words = finalWords();
        }
        endUtterance();
        task->finish({ words, true, std::nullopt });
    }

    void cancel(const std::shared_ptr<Task>& task)
    {
        if (task != m_active)
            return;
        endUtterance();
        m_active.reset();
        // A task cancelled while live abandons its audio. After a task that finished, the part
        // of a slice still to come is the next task's: kept, it goes on with the audio that
        // completes it, so slices keep their place in the stream whatever the size of the
        // source's buffers, and with them where utterances end.
        if (task->discardsAudio())
            m_partSlice.clear();
    }

    // Queues work for the worker; `work` runs unless the recogniser is closing.
    template<typename Work> void submit(Work work)
    {
        ++pending;
        queue.submit([this, work = std::move(work)] {
            if (!closing)
                work();
            --pending;
        });
    }

    bool hasCarriedAudio() const { return carriedSamples > 0; }

    std::atomic<bool> closing { false };
    // An estimate of the speaker's transform is under way.
    std::atomic<bool> estimating { false };
    std::atomic<int> pending { 0 };
    std::atomic<size_t> carriedSamples { 0 };

private:
    std::optional<QString> build(const QStringList& contextualStrings, const QStringList& commandPhrases)
    {
        PocketSphinxDecoder::Files files { m_model.acousticModel, m_model.dictionary, m_model.languageModel };
        m_script.reset();
        m_adaptiveScript.reset();
        m_expected.reset();
        m_lastWords.clear();
        m_folder = std::make_unique<QTemporaryDir>();
        QTemporaryDir& folder = *m_folder;
        if (!contextualStrings.join(QString()).trimmed().isEmpty()) {
            auto dictionary = PronouncingDictionary::load(m_model.dictionary);
            if (!dictionary)
                return QStringLiteral("the dictionary %1 could not be read").arg(m_model.dictionary);
            const EspeakPhonemizer phonemizer(m_voice, dictionary->phones());
            ScriptLanguageModel::Extras extras;
            // Another accent of the same language.
            const EspeakPhonemizer accent(m_tuning.accentVoice, dictionary->phones());
            if (!m_tuning.accentVoice.isEmpty() && m_tuning.accentVoice != m_voice
                && m_tuning.accentVoice.section(u'-', 0, 0) == m_voice.section(u'-', 0, 0))
                extras.accent = &accent;
            if (m_tuning.hearCommands)
                extras.commandPhrases = commandPhrases;
            extras.commandMass = m_tuning.commandMass;
            extras.commandStartShare = m_tuning.commandStartShare;
            const auto modelWith = [&](int fillerWords, double fillerMass) {
                ScriptLanguageModel::Extras with = extras;
                with.fillerMass = fillerMass;
                if (!m_model.languageModel.isEmpty() && fillerWords > 0)
                    with.fillerWords = CommonWords::of(m_model.languageModel, fillerWords);
                return ScriptLanguageModel::build(contextualStrings, *dictionary, &phonemizer, with);
            };
            // Until the speaker's transform is learnt the plain common words serve; the
            // adapted decoder's (more of them) take over with it, so the dictionary holds theirs.
            std::optional<ScriptLanguageModel> adaptive;
            if (adapting())
                adaptive = modelWith(m_tuning.adaptiveFillerWords, m_tuning.adaptiveFillerMass);
            const ScriptLanguageModel model
                = adaptive && m_transform ? *adaptive : modelWith(m_tuning.fillerWords, m_tuning.fillerMass);
            if (!model.leftOut().isEmpty())
                qCInfo(lcSpeech) << "left out of the language model, no pronunciation:" << model.leftOut();
            if (!model.spokenByEspeak().isEmpty())
                qCInfo(lcSpeech) << "pronounced by espeak-ng:" << model.spokenByEspeak();
            if (!model.isEmpty()) {
                if (!folder.isValid())
                    return QStringLiteral("no temporary folder for the language model");
                files.dictionary = folder.filePath(QStringLiteral("script.dict"));
                files.languageModel = folder.filePath(QStringLiteral("script.arpa"));
                if (!writeFile(files.dictionary, (adaptive ? *adaptive : model).dictionaryText())
                    || !writeFile(files.languageModel, model.arpaText()))
                    return QStringLiteral("the language model could not be written");
                qCInfo(lcSpeech) << "script language model:" << model.words().size() << "words, of them"
                                 << model.fillerCount() << "common words";
                m_script = model;
                if (adaptive && !m_transform)
                    m_adaptiveScript = std::move(adaptive);
            }
        }
        if (files.languageModel.isEmpty())
            return QStringLiteral("the speech model %1 has no language model").arg(m_model.locale);
        QString error;
        // The adaptive beam needs a script's language model (PocketSphinxTuning::adaptiveBeamWidth).
        const bool adaptiveSearch = adapting() && m_script;
        m_decoder = PocketSphinxDecoder::create(files,
            { m_tuning.languageWeight, m_tuning.insertionPenalty, m_tuning.finalLanguageWeight, m_tuning.topGaussians,
                adaptiveSearch ? m_tuning.adaptiveBeamWidth : m_tuning.beamWidth, m_tuning.unplacedGap,
                m_tuning.unplacedLevel, adapting() ? m_tuning.adaptiveLeastPosterior : m_tuning.leastPosterior,
                m_script ? m_script->commandWords() : QStringList() },
            &error);
        if (!m_decoder)
            return error;
        m_dictionary = files.dictionary;
        // The speaker is the same: the transform learnt from them still holds. Speech kept for
        // the next one was heard as the old vocabulary's words.
        m_speakerSpeech.clear();
        m_speakerSamples = 0;
        if (m_transform && !m_decoder->adaptTo(*m_transform))
            qCWarning(lcSpeech) << "the speaker's transform could not be applied again";
        m_settler.setScriptRuns(contextualStrings, m_tuning.settleScriptRun, m_tuning.settleStrayWords,
            m_tuning.settleAnchoredGap, m_tuning.settleAnchoredWords);
        return std::nullopt;
    }

    static bool writeFile(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    }

    // Decodes samples for the live task, slice by slice; keeps them for the next task when none
    // is live.
    void feed(const std::vector<std::int16_t>& samples)
    {
        size_t pos = 0;
        while (pos < samples.size()) {
            if (!m_active || !m_active->isLive() || !m_decoder) {
                carry(samples, pos);
                return;
            }
            const size_t count = std::min(samples.size() - pos, size_t(sliceSamples));
            if (!m_decoder->inUtterance()) {
                takeEstimate();
                // Giving adaptation up rebuilds the decoder, which can fail like any build.
                if (!m_decoder) {
                    m_active->finish({ std::nullopt, false,
                        m_decoderError.value_or(QStringLiteral("the recogniser could not be rebuilt")) });
                    return;
                }
                expectNextWords();
                m_utteranceAudio.clear();
            }
            if ((!m_decoder->inUtterance() && !m_decoder->startUtterance())
                || !m_decoder->process(samples.data() + pos, count)) {
                endUtterance();
                m_active->finish({ std::nullopt, false, QStringLiteral("the recogniser failed to decode the audio") });
                return;
            }
            if (collectsSpeakerSpeech())
                m_utteranceAudio.insert(
                    m_utteranceAudio.end(), samples.begin() + qsizetype(pos), samples.begin() + qsizetype(pos + count));
            if (!m_adapted && !m_replaying) {
                m_firstSpeech.insert(
                    m_firstSpeech.end(), samples.begin() + qsizetype(pos), samples.begin() + qsizetype(pos + count));
                pos += count;
                // Counted in samples: a microphone's buffers may be shorter than a slice.
                if (m_decoder->inSpeech())
                    m_firstSpeechSamples += count;
                else if (m_firstSpeechSamples == 0 && m_firstSpeech.size() > size_t(leadingSamples))
                    m_firstSpeech.erase(m_firstSpeech.begin(), m_firstSpeech.end() - leadingSamples);
                if (m_firstSpeechSamples >= size_t(m_tuning.adaptSlices) * sliceSamples
                    || (m_firstSpeechSamples > 0 && !m_decoder->inSpeech())) {
                    replayFirstSpeech();
                } else if (!m_earlyReplayed && m_tuning.earlyAdaptSlices > 0
                    && m_firstSpeechSamples >= size_t(m_tuning.earlyAdaptSlices) * sliceSamples) {
                    replayEarlySpeech();
                } else if (m_earlyReplayed && m_active->request.partialResults) {
                    reportPartial();
                }
                continue;
            }
            pos += count;
            // A transform that arrives while the speaker reads on is used at once: the utterance
            // is decoded again from its start with it.
            if (m_decoder->inSpeech() && transformReady()) {
                replayAdapted();
                continue;
            }
            if (m_decoder->inSpeech() && m_utteranceSpeech < size_t(maximumUtteranceSamples)) {
                m_speechSeen = true;
                m_utteranceSpeech += count;
                if (m_active->request.partialResults)
                    reportPartial();
            } else if (m_speechSeen) {
                m_decoder->endUtterance();
                const QString words = finalWords();
                endUtterance();
                const QStringList said = words.split(u' ', Qt::SkipEmptyParts);
                // Where the speaker is: the words the next utterance expects after, and the
                // words a stretch of the script may begin in.
                const bool readsScript = !m_script || m_script->readsScript(said);
                if (!m_tuning.holdPlaceOffScript || readsScript) {
                    if (!said.isEmpty())
                        m_lastWords = said;
                    if (m_tuning.runsAcrossPauses)
                        m_settler.carryOver(said);
                }
                m_active->finish({ words, true, std::nullopt });
                if (readsScript)
                    learnSpeaker(said);
            }
        }
    }

    // Whether the recogniser adapts to the speaker: it will, or it has.
    bool adapting() const { return !m_adaptationFailed; }
    bool collectsSpeakerSpeech() const { return adapting() && !m_transform; }

    // Keeps an utterance that read the script, with the words heard in it, and once there is
    // enough of that speech estimates how to adapt the acoustic model to the speaker. The
    // estimate runs on a thread of its own (a second or so, with the reading going on), and the
    // next utterance to begin after it takes its transform.
    void learnSpeaker(const QStringList& said)
    {
        if (!collectsSpeakerSpeech() || said.size() < 2)
            return;
        m_speakerSamples += m_utteranceAudio.size();
        m_speakerSpeech.push_back({ std::move(m_utteranceAudio), said });
        m_utteranceAudio.clear();
        if (estimating || double(m_speakerSamples) < m_tuning.adaptationSeconds * PocketSphinxDecoder::sampleRate)
            return;
        estimating = true;
        std::vector<SpeakerAdaptation::Utterance> speech;
        speech.swap(m_speakerSpeech);
        m_speakerSamples = 0;
        adaptQueue.submit([this, speech = std::move(speech), dictionary = m_dictionary] {
            Estimate result;
            if (!m_adaptation)
                m_adaptation = SpeakerAdaptation::create(m_model.acousticModel, m_adaptationTools, &result.error);
            if (m_adaptation)
                result.transform = m_adaptation->estimate(speech, dictionary, &result.error);
            result.possible = m_adaptation != nullptr;
            {
                std::lock_guard lock(m_estimateMutex);
                m_estimate = std::move(result);
            }
            estimating = false;
        });
    }

    bool transformReady()
    {
        std::lock_guard lock(m_estimateMutex);
        return m_estimate && m_estimate->transform;
    }

    // The utterance so far decoded again, with the transform that has just arrived; the words
    // settled before stay, as when the first speech is decoded again.
    void replayAdapted()
    {
        m_decoder->endUtterance();
        takeEstimate();
        m_speechSeen = false;
        m_utteranceSpeech = 0;
        m_settler.restart();
        std::vector<std::int16_t> replay;
        replay.swap(m_utteranceAudio);
        feed(replay);
    }

    // Between utterances: applies the transform of an estimate that has finished, or takes note
    // that it failed.
    void takeEstimate()
    {
        std::optional<Estimate> result;
        {
            std::lock_guard lock(m_estimateMutex);
            result.swap(m_estimate);
        }
        if (!result || m_adaptationFailed)
            return;
        if (result->transform && m_decoder->adaptTo(*result->transform)) {
            m_transform = result->transform;
            qCInfo(lcSpeech) << "adapted to the speaker";
            if (m_adaptiveScript) {
                m_script = std::move(m_adaptiveScript);
                m_adaptiveScript.reset();
                m_expected.reset();
                const QString path = m_folder->filePath(QStringLiteral("adapted.arpa"));
                if (m_tuning.expectedShare <= 0
                    && (!writeFile(path, m_script->arpaText()) || !m_decoder->useLanguageModel(path)))
                    qCWarning(lcSpeech) << "the adapted language model could not be loaded";
            }
            return;
        }
        qCInfo(lcSpeech) << "could not adapt to the speaker:"
                         << (result->error.isEmpty() ? QStringLiteral("the transform was refused") : result->error);
        // Most often the words heard were too far from what was said to align with the audio
        // (the first sentence of a reading, before the speaker's mean is known, is heard worst):
        // the next utterances are tried, a few times.
        if (result->possible && ++m_adaptationAttempts < maximumAdaptationAttempts)
            return;
        // Then the recogniser goes on as one that never adapts, with a decoder built for that;
        // where the speaker is stays.
        m_adaptationFailed = true;
        m_speakerSpeech.clear();
        m_speakerSamples = 0;
        const QStringList lastWords = m_lastWords;
        m_decoderError = build(m_decoderKey->at(0), m_decoderKey->at(1));
        m_adapted = m_tuning.adaptSlices <= 0;
        m_lastWords = lastWords;
        if (m_tuning.runsAcrossPauses)
            m_settler.beginAfter(m_lastWords);
    }

    // Before an utterance begins: its language model expects the words of the script that come
    // after the last ones said.
    void expectNextWords()
    {
        if (!m_script || m_tuning.expectedShare <= 0)
            return;
        const QList<QStringList> next = m_script->wordsAfter(m_lastWords, std::max(1, m_tuning.expectedWindow));
        if (m_expected == next)
            return;
        m_expected = next;
        const QString path = m_folder->filePath(QStringLiteral("expected.arpa"));
        if (!writeFile(path, m_script->arpaText(next, m_tuning.expectedShare, m_tuning.windowShare))
            || !m_decoder->useLanguageModel(path))
            qCWarning(lcSpeech) << "the language model expecting" << next << "could not be loaded";
    }

    // Audio kept from before the first speech: the decoder's own lead-in and then some.
    static constexpr int leadingSamples = 10 * sliceSamples;

    // The decoder's cepstral mean starts from the model's and learns the speaker's only as
    // utterances end, so the first stretch of a speaker's speech was decoded against a mean far
    // from theirs and came out as other words (often other words of the script, where the
    // follower then anchored). That stretch is decoded a second time, with the mean learnt from
    // it; nothing of the first pass is reported.
    //
    // Waiting for the whole stretch held the prompter still for its length, so a shorter one is
    // decoded again first (replayEarlySpeech), with the mean learnt from that: its words settle
    // while the speaker reads on. The whole stretch is then decoded from its start once more;
    // the words settled by then stay, and only the words after their frames are taken from it.
    void replayFirstSpeech()
    {
        m_adapted = true;
        m_decoder->endUtterance();
        m_speechSeen = false;
        m_utteranceSpeech = 0;
        // The words settled from the shorter stretch stay, and the hypotheses of its decoding no
        // longer count towards settling.
        m_settler.restart();
        std::vector<std::int16_t> replay;
        replay.swap(m_firstSpeech);
        m_firstSpeechSamples = 0;
        feed(replay);
    }

    void replayEarlySpeech()
    {
        m_earlyReplayed = true;
        m_decoder->endUtterance();
        m_speechSeen = false;
        m_utteranceSpeech = 0;
        // A copy: the whole first speech is decoded again from its start, with the same frames.
        const std::vector<std::int16_t> replay = m_firstSpeech;
        m_replaying = true;
        feed(replay);
        m_replaying = false;
    }

    // The partial hypothesis of the utterance as reported: with settling, the settled words and
    // then the rest of the hypothesis, saying how many are settled.
    void reportPartial()
    {
        if (m_tuning.settleSlices <= 0) {
            m_active->report({ m_decoder->hypothesis(), false, std::nullopt });
            return;
        }
        const QStringList words = m_settler.partial(m_decoder->words());
        m_active->report({ words.join(u' '), false, std::nullopt, int(m_settler.settledCount()) });
    }

    // The utterance's final words, after the decoder has ended it: the settled words stay as
    // they were reported.
    QString finalWords() const
    {
        if (m_tuning.settleSlices <= 0)
            return m_decoder->hypothesis();
        return m_settler.final(m_decoder->words()).join(u' ');
    }

    void carry(const std::vector<std::int16_t>& samples, size_t from)
    {
        m_carried.insert(m_carried.end(), samples.begin() + qsizetype(from), samples.end());
        if (m_carried.size() > size_t(maximumCarriedSamples))
            m_carried.erase(m_carried.begin(), m_carried.end() - maximumCarriedSamples);
        carriedSamples = m_carried.size();
    }

    void endUtterance()
    {
        if (m_decoder)
            m_decoder->endUtterance();
        m_speechSeen = false;
        m_utteranceSpeech = 0;
        m_settler.reset();
        // Speech kept for a second pass belongs to the utterance that ends.
        m_firstSpeech.clear();
        m_firstSpeechSamples = 0;
        m_earlyReplayed = false;
    }

    SpeechModelInventory::Model m_model;
    QString m_voice;
    const Tuning m_tuning;
    std::unique_ptr<PocketSphinxDecoder> m_decoder;
    // The script's language model and the folder its files are written to; the words it was
    // last written to expect at an utterance's start, and the last words said.
    std::optional<ScriptLanguageModel> m_script;
    // The language model that replaces it once the recogniser has adapted to the speaker.
    std::optional<ScriptLanguageModel> m_adaptiveScript;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::optional<QList<QStringList>> m_expected;
    QStringList m_lastWords;
    std::optional<QList<QStringList>> m_decoderKey;
    std::optional<QString> m_decoderError;
    std::shared_ptr<Task> m_active;
    bool m_speechSeen = false;
    // Samples of the utterance decoded while the decoder heard speech.
    size_t m_utteranceSpeech = 0;
    // Whether the decoder has learnt the speaker's cepstral mean, and the first utterance's
    // audio until it has.
    bool m_adapted = false;
    std::vector<std::int16_t> m_firstSpeech;
    size_t m_firstSpeechSamples = 0;
    // Whether the shorter stretch of the first speech has been decoded again, and whether that
    // is under way (its audio is first speech already).
    bool m_earlyReplayed = false;
    bool m_replaying = false;
    UtteranceSettler m_settler { m_tuning.settleSlices, m_tuning.settleAtPauses };
    std::vector<std::int16_t> m_carried;
    // Audio short of a whole slice, decoded with the next buffer's.
    std::vector<std::int16_t> m_partSlice;
    MonoResampler m_resampler { PocketSphinxDecoder::sampleRate };
    // The pronouncing dictionary of the decoder's words.
    QString m_dictionary;
    // Adapting to the speaker: the audio of the utterance under way, the utterances kept with
    // their words and their length in samples, the transform once learnt, and whether that failed.
    std::vector<std::int16_t> m_utteranceAudio;
    std::vector<SpeakerAdaptation::Utterance> m_speakerSpeech;
    size_t m_speakerSamples = 0;
    std::optional<QString> m_transform;
    // What the estimating thread has, and hands over: its adaptation, and its latest estimate
    // until the decoding thread takes it.
    struct Estimate {
        std::optional<QString> transform;
        QString error;
        // Whether SphinxTrain's programs could be set up at all.
        bool possible = false;
    };
    std::unique_ptr<SpeakerAdaptation> m_adaptation;
    std::mutex m_estimateMutex;
    std::optional<Estimate> m_estimate;
    int m_adaptationAttempts = 0;
    // SphinxTrain's programs (none when the recogniser does not adapt), and whether adapting
    // was given up or never possible.
    const SpeakerAdaptation::Tools m_adaptationTools;
    bool m_adaptationFailed;
    static constexpr int maximumAdaptationAttempts = 3;

public:
    // Declared last: destroyed first, once the work queued on them has run, while everything
    // that work touches still exists. The estimates run on a queue of their own.
    SerialQueue adaptQueue;
    SerialQueue queue;
};

template<typename Work> void PocketSphinxRecognizer::Task::submit(Work work)
{
    auto worker = m_worker.lock();
    if (!worker || worker->closing)
        return;
    // The queue belongs to the worker and drains before it goes, so a plain pointer suffices;
    // holding the worker here could end its life on its own thread.
    Worker* raw = worker.get();
    raw->submit([raw, self = shared_from_this(), work = std::move(work)] { work(*raw, self); });
}

void PocketSphinxRecognizer::Task::append(const QAudioBuffer& buffer)
{
    if (discardsAudio())
        return;
    submit([buffer](Worker& worker, const std::shared_ptr<Task>& self) { worker.decode(self, buffer); });
}

void PocketSphinxRecognizer::Task::endAudio()
{
    submit([](Worker& worker, const std::shared_ptr<Task>& self) { worker.endAudio(self); });
}

void PocketSphinxRecognizer::Task::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_cancelled = true;
        m_cancelledLive = !m_finished;
    }
    submit([](Worker& worker, const std::shared_ptr<Task>& self) { worker.cancel(self); });
}

std::unique_ptr<PocketSphinxRecognizer> PocketSphinxRecognizer::create(
    const QLocale& locale, const SpeechModelInventory& inventory, const Tuning& tuning)
{
    const std::optional<SpeechModelInventory::Model> model = inventory.find(locale);
    if (!model)
        return nullptr;
    QString voice = EspeakPhonemizer::voiceFor(model->locale);
    if (voice.isEmpty())
        voice = EspeakPhonemizer::voiceFor(locale.name());
    return std::make_unique<PocketSphinxRecognizer>(*model, voice, tuning);
}

PocketSphinxRecognizer::PocketSphinxRecognizer(
    SpeechModelInventory::Model model, QString espeakVoice, const Tuning& tuning)
    : m_worker(std::make_shared<Worker>(std::move(model), std::move(espeakVoice), tuning))
{
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    m_worker->closing = true;
}

QString PocketSphinxRecognizer::engineName() const
{
    return QString::fromLatin1(name);
}

QCoro::Task<std::optional<QString>> PocketSphinxRecognizer::prepare(
    QStringList contextualStrings, QStringList commandPhrases)
{
    Worker* worker = m_worker.get();
    // Named, not a temporary of the co_await expression: see SerialQueue.
    auto build = [worker, strings = std::move(contextualStrings),
                     commands = std::move(commandPhrases)]() -> std::optional<QString> {
        if (worker->closing)
            return QStringLiteral("the recogniser was closed");
        return worker->ensureDecoder(strings, commands);
    };
    co_return co_await worker->queue.run(std::move(build));
}

std::shared_ptr<RecognitionTask> PocketSphinxRecognizer::startTask(const Request& request, ResultHandler handler)
{
    auto task = std::make_shared<Task>(m_worker, request, std::move(handler));
    Worker* worker = m_worker.get();
    worker->submit([worker, task] { worker->begin(task); });
    return task;
}

void PocketSphinxRecognizer::waitForIdle()
{
    m_worker->queue.waitForIdle();
    m_worker->adaptQueue.waitForIdle();
}

bool PocketSphinxRecognizer::isIdle() const
{
    return m_worker->pending == 0 && !m_worker->hasCarriedAudio() && !m_worker->estimating;
}

} // namespace velmora
