#pragma once

#include "PrompterCore/speech/HypothesisTracker.h"
#include "PrompterCore/speech/SpeechError.h"
#include "PrompterCore/speech/TranscriptStream.h"
#include "platform/audio/AudioFeed.h"
#include "platform/audio/AudioInput.h"
#include "platform/clock/Clock.h"
#include "platform/speech/SpeechRecognizer.h"

#include <QLocale>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace velmora {

// The classic recogniser back end: turns microphone audio (or audio handed in through its
// AudioFeed) into a stream of TranscriptUpdates with a SpeechRecognizer, PocketSphinx unless told
// otherwise.
//
// Listening is a chain of short segments, each with its own recognition task and hypothesis
// tracker; a new segment starts after every final result, after every recoverable error, when
// results stop coming, and on resync(). A watchdog on the injected Clock notices that no audio
// arrives, stops demanding on-device recognition when that does not deliver, and the back end
// gives up after nine immediate failures in a row.
//
// Its operations run on the thread it lives on (the main thread in the application) and only
// keep books; the recogniser decodes on its own thread and hands results back through the event
// loop, and the audio arrives on the input's thread. One back end serves one run.
class SFSpeechBackend : public QObject {
    Q_OBJECT

public:
    // The recogniser for a locale; nothing when the locale is not supported.
    using RecognizerFactory = std::function<std::unique_ptr<SpeechRecognizer>(const QLocale&)>;
    using AudioInputFactory = std::function<std::unique_ptr<AudioInput>()>;
    // Called on the audio thread with each buffer's level, 0...1.
    using LevelHandler = std::function<void(float)>;

    struct StartResult {
        // The updates of the run. Present after a successful start, and also when only the
        // microphone failed to start (the run then ends on its own or by stop()).
        std::shared_ptr<TranscriptStream> stream;
        std::optional<SpeechFailure> failure;
    };

    // Empty factories take the installed PocketSphinx models and the default microphone.
    explicit SFSpeechBackend(Clock& clock = Clock::system(), RecognizerFactory recognizers = {},
        AudioInputFactory inputs = {}, QObject* parent = nullptr);
    ~SFSpeechBackend() override;

    // True exactly when a speech model for the locale's language is installed.
    static bool supports(const QLocale& locale);

    // Listens to the microphone. Fails with SpeechError::unsupportedLocale, with the
    // recogniser's error when it cannot get ready for the vocabulary, or with the microphone's.
    QCoro::Task<StartResult> start(QLocale locale, QStringList vocabulary, LevelHandler onAudioLevel = {});
    // Listens to what the owner hands to feed(); reports no levels.
    QCoro::Task<StartResult> startWithExternalAudio(QLocale locale, QStringList vocabulary);

    // The sink for external audio; always present.
    const std::shared_ptr<AudioFeed>& feed() const { return m_feed; }
    // Starts a new segment while running.
    void resync();
    // Ends the run; the stream finishes normally unless it already ended with a failure.
    void stop();

    bool isRunning() const { return m_running; }
    // The recogniser's engine name once started ("PocketSphinx").
    QString engineName() const;

    // The vocabulary as the recogniser is given it: each entry's words in the form the follow
    // engine compares them in.
    static QStringList contextualStrings(const QStringList& vocabulary);

    static constexpr double watchdogSeconds = 4.0;
    static constexpr double stallSeconds = 8.0;
    static constexpr double rapidErrorSeconds = 0.3;
    static constexpr int maximumRapidRestarts = 8;

private:
    struct Tap {
        QMutex lock;
        std::shared_ptr<AudioSink> sink;
        qint64 count = 0;
        LevelHandler level;
    };

    QCoro::Task<StartResult> begin(QLocale locale, QStringList vocabulary, LevelHandler onAudioLevel, bool external);
    void startSegment();
    void armWatchdog();
    static QCoro::Task<> watch(QPointer<SFSpeechBackend> self, Clock& clock, quint64 token, qint64 baseline);
    void watchdogFired(qint64 baseline);
    void stallCheck();
    void handle(
        const std::optional<QStringList>& words, bool isFinal, const std::optional<QString>& error, qint64 generation);
    void send(const TranscriptUpdate& update);
    void fail(const SpeechFailure& failure);
    qint64 audioBufferCount() const;
    static QStringList wordsOf(const QString& text);

    Clock& m_clock;
    RecognizerFactory m_recognizers;
    AudioInputFactory m_inputs;

    std::unique_ptr<AudioInput> m_input;
    std::unique_ptr<SpeechRecognizer> m_recognizer;
    std::shared_ptr<RecognitionTask> m_task;
    HypothesisTracker m_tracker { 3 };
    qint64 m_generation = 0;
    std::shared_ptr<TranscriptStream> m_stream;
    QStringList m_vocabulary; // as handed to the recogniser
    bool m_running = false;
    bool m_externalAudio = false;
    std::shared_ptr<AudioFeed> m_feed = std::make_shared<AudioFeed>();
    std::shared_ptr<Tap> m_tap = std::make_shared<Tap>();
    quint64 m_watchdogToken = 0;
    quint64 m_runToken = 0;
    bool m_segmentGotResult = false;
    Clock::Duration m_lastSegmentStart;
    Clock::Duration m_lastResultAt;
    int m_rapidRestarts = 0;
    bool m_onDeviceActive = false;
    bool m_onDeviceProvenGood = false;
};

} // namespace velmora
