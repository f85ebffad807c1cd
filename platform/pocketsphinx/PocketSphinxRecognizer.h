#pragma once

#include "platform/pocketsphinx/PocketSphinxTuning.h"
#include "platform/speech/SpeechModelInventory.h"
#include "platform/speech/SpeechRecognizer.h"

#include <QLocale>

#include <memory>
#include <optional>

namespace velmora {

// The speech recogniser on PocketSphinx and an installed model. Recognition never leaves the
// machine, and there is no separate on-device mode to demand.
//
// Given contextual strings it expects the speaker to read them: it builds an n-gram language
// model and a dictionary of just those words (ScriptLanguageModel), which starts in milliseconds
// and recognises far better than the model's generic language model. Without contextual strings
// it uses the generic language model and the full dictionary.
//
// Decoding runs on a thread of its own, one buffer at a time in arrival order, cut into 100 ms
// slices. A task's utterance ends when the voice-activity detection hears a pause after speech;
// that gives the task's final result, and each slice heard in speech gives a partial result.
// Audio handed to a task that has already given its final result is kept for the next task, so
// no speech is lost between segments.
class PocketSphinxRecognizer final : public SpeechRecognizer {
public:
    using Tuning = PocketSphinxTuning;

    // On the inventory's model for the locale; nothing when it has none for the locale's language.
    static std::unique_ptr<PocketSphinxRecognizer> create(
        const QLocale& locale, const SpeechModelInventory& inventory, const Tuning& tuning = Tuning());

    // `espeakVoice` speaks words the model's dictionary lacks; empty for none.
    PocketSphinxRecognizer(SpeechModelInventory::Model model, QString espeakVoice, const Tuning& tuning = Tuning());
    ~PocketSphinxRecognizer() override;

    QString engineName() const override;
    bool supportsOnDeviceRecognition() const override { return false; }
    QCoro::Task<std::optional<QString>> prepare(QStringList contextualStrings, QStringList commandPhrases) override;
    std::shared_ptr<RecognitionTask> startTask(const Request& request, ResultHandler handler) override;

    // Blocks until every buffer handed in so far has been decoded, and any estimate of the
    // speaker's transform made (tests and benchmarks).
    void waitForIdle();
    // Nothing is waiting to be decoded: no queued work, no estimate of the speaker's transform under
    // way and no audio kept for a next task.
    bool isIdle() const;

    static constexpr const char* name = "PocketSphinx";
    static constexpr int sliceSamples = 1600;
    // Audio kept between segments, at most (the newest is kept).
    static constexpr int maximumCarriedSamples = 16000 * 30;
    // Speech after which an utterance ends as at a pause, though the decoder still hears speech:
    // a room's talk or noise can keep it from hearing a pause for minutes, and an utterance held
    // open grows the decoder's tables without end and gives no final words. A reader pauses
    // long before this.
    static constexpr int maximumUtteranceSamples = 20 * 16000;

private:
    class Task;
    class Worker;

    std::shared_ptr<Worker> m_worker;
};

} // namespace velmora
