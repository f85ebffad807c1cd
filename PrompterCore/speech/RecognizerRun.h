#pragma once

#include "PrompterCore/speech/SpeechError.h"
#include "PrompterCore/speech/TranscriptStream.h"
#include "platform/audio/AudioFeed.h"
#include "platform/audio/AudioInput.h"
#include "platform/concurrency/TaskSlot.h"
#include "platform/speech/SpeechRecognizer.h"

#include <QLocale>
#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// What both recogniser back ends do alike: get a recogniser ready for the script, run its
// recognition tasks one after another on the audio of one feed, fill the microphone into that
// feed (with the level meter and, when asked, a conversion), write the stream of updates and end
// it all on stop(). When a task ends and what its results become is the back end's policy: it
// gets the current task's results and starts the next task.
//
// Lives in its back end and runs on the back end's thread. The recogniser reports on its own
// thread; each result hops to the back end's thread through the event loop and is handed on only
// while its task is still the current one of a running run.
class RecognizerRun {
public:
    // The recogniser for a locale; nothing when the locale is not supported.
    using RecognizerFactory = std::function<std::unique_ptr<SpeechRecognizer>(const QLocale&)>;
    using AudioInputFactory = std::function<std::unique_ptr<AudioInput>()>;
    // Called on the audio thread with each buffer's level, 0...1.
    using LevelHandler = std::function<void(float)>;
    using ResultHandler = std::function<void(const RecognitionTask::Result&)>;

    struct StartResult {
        // The updates of the run. Present after a successful start, and also when only the
        // microphone failed to start on the classic back end (the run then ends on its own or
        // by stop()).
        std::shared_ptr<TranscriptStream> stream;
        std::optional<SpeechFailure> failure;
    };

    // `owner` is the back end: results reach `onResult` on its thread, and never once it is gone.
    RecognizerRun(QObject& owner, ResultHandler onResult, RecognizerFactory recognizers, AudioInputFactory microphones);
    ~RecognizerRun();

    RecognizerRun(const RecognizerRun&) = delete;
    RecognizerRun& operator=(const RecognizerRun&) = delete;

    // Ends a run still going, makes the recogniser for `locale` and gets it ready for the
    // vocabulary (off this thread). Nothing when the run is ready to listen: it is running, with
    // a fresh stream and no task yet. Otherwise what the start answers at once: `unsupported`
    // when there is no recogniser for the locale, the recogniser's own error, or, when stop()
    // or a newer start came meanwhile, a stream that has already ended; in that last case the
    // back end may be gone and must not be touched.
    QCoro::Task<std::optional<StartResult>> prepare(QLocale locale, QStringList vocabulary, SpeechFailure unsupported);

    // Ends the current task (its late results are ignored) and starts a new one on the feed's
    // audio. Only while running.
    void startTask(bool requiresOnDeviceRecognition);
    // The words of the script just before where the speaker begins, told to the recogniser with
    // the next task (SpeechRecognizer::Request::spokenBefore).
    void setSpokenBefore(QStringList words) { m_spokenBefore = std::move(words); }

    // Makes the microphone (once per run); false when the factory has none.
    bool useMicrophone();
    // The format of the microphone made by useMicrophone(); an invalid one when there is none.
    QAudioFormat microphoneFormat() const;
    // Whether audio in `format` can be measured and recognised.
    static bool isUsable(const QAudioFormat& format);
    // Starts the microphone: each buffer is measured for `onAudioLevel` and goes to the feed,
    // converted to 16-bit mono at `convertToRate` when one is given. Fails with
    // SpeechError::noMicrophone or SpeechError::microphoneRefused.
    std::optional<SpeechFailure> openMicrophone(LevelHandler onAudioLevel, std::optional<int> convertToRate);

    // Hands a non-empty update to the stream.
    void send(const TranscriptUpdate& update);
    // Ends the stream with `failure`, then stops.
    void fail(const SpeechFailure& failure);
    // Closes the microphone, ends the task and finishes the stream normally unless it already
    // ended with a failure.
    void stop();

    bool isRunning() const { return m_running; }
    // The stream of the run going on; null when stopped.
    const std::shared_ptr<TranscriptStream>& stream() const { return m_stream; }
    // Whether the ready recogniser may be asked for recognition on this machine.
    bool supportsOnDeviceRecognition() const { return m_recognizer && m_recognizer->supportsOnDeviceRecognition(); }
    // Where the run's audio goes: microphone buffers, or what the owner hands in; always present.
    const std::shared_ptr<AudioFeed>& feed() const { return m_feed; }
    // The recogniser's engine name once one is ready ("PocketSphinx").
    QString engineName() const;

    // The vocabulary as the recogniser is given it: each entry's words in the form the follow
    // engine compares them in.
    static QStringList contextualStrings(const QStringList& vocabulary);
    // The words of a transcription: split at white space.
    static QStringList wordsOf(const QString& text);

private:
    struct Tap;

    QObject& m_owner;
    ResultHandler m_onResult;
    RecognizerFactory m_recognizers;
    AudioInputFactory m_microphones;

    // One ticket per run (superseded by a newer start, ended by stop() and with the run) and
    // one per recognition task (superseded by the next task).
    TaskSlot m_runs;
    TaskSlot m_tasks;
    std::unique_ptr<SpeechRecognizer> m_recognizer;
    QStringList m_vocabulary; // as handed to the recogniser
    QStringList m_commandPhrases;
    std::optional<QStringList> m_spokenBefore;
    std::shared_ptr<RecognitionTask> m_task;
    std::shared_ptr<AudioFeed> m_feed = std::make_shared<AudioFeed>();
    std::unique_ptr<AudioInput> m_microphone;
    std::shared_ptr<TranscriptStream> m_stream;
    bool m_running = false;
};

} // namespace velmora
