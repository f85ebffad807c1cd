#pragma once

#include "PrompterCore/speech/HypothesisTracker.h"
#include "PrompterCore/speech/RecognizerRun.h"
#include "platform/clock/Clock.h"
#include "platform/speech/SpeechModelInventory.h"

#include <QLocale>
#include <QObject>

#include <memory>

namespace velmora {

// The classic recogniser back end: turns microphone audio (or audio handed in through its
// AudioFeed) into a stream of TranscriptUpdates with the SpeechRecognizer its factory makes.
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
    using RecognizerFactory = RecognizerRun::RecognizerFactory;
    using AudioInputFactory = RecognizerRun::AudioInputFactory;
    using LevelHandler = RecognizerRun::LevelHandler;
    using StartResult = RecognizerRun::StartResult;

    // Recognisers for a locale from `recognizers`, the microphone from `microphones`; every
    // timed wait on `clock`.
    SFSpeechBackend(
        Clock& clock, RecognizerFactory recognizers, AudioInputFactory microphones, QObject* parent = nullptr);
    ~SFSpeechBackend() override;

    // True exactly when `models` holds a speech model for the locale's language.
    static bool supports(const QLocale& locale, const SpeechModelInventory& models);

    // Listens to the microphone. Fails with SpeechError::unsupportedLocale, with the
    // recogniser's error when it cannot get ready for the vocabulary, or with the microphone's.
    QCoro::Task<StartResult> start(QLocale locale, QStringList vocabulary, LevelHandler onAudioLevel = {});
    // Listens to what the owner hands to feed(); reports no levels.
    QCoro::Task<StartResult> startWithExternalAudio(QLocale locale, QStringList vocabulary);

    // The sink for external audio; always present.
    const std::shared_ptr<AudioFeed>& feed() const { return m_run.feed(); }
    // Starts a new segment while running.
    void resync();
    // Ends the run; the stream finishes normally unless it already ended with a failure.
    void stop();

    bool isRunning() const { return m_run.isRunning(); }
    // The words of the script just before where the speaker begins; the recogniser expects
    // what follows them. Given before start().
    void setSpokenBefore(QStringList words) { m_run.setSpokenBefore(std::move(words)); }
    // The recogniser's engine name once started ("PocketSphinx").
    QString engineName() const { return m_run.engineName(); }

    static constexpr double watchdogSeconds = 4.0;
    static constexpr double stallSeconds = 8.0;
    static constexpr double rapidErrorSeconds = 0.3;
    static constexpr int maximumRapidRestarts = 8;

private:
    QCoro::Task<StartResult> begin(QLocale locale, QStringList vocabulary, LevelHandler onAudioLevel, bool external);
    void startSegment();
    void armWatchdog();
    QCoro::Task<> watch(TaskSlot::Ticket ticket, qint64 baseline);
    void watchdogFired(qint64 baseline);
    void stallCheck();
    void handle(const RecognitionTask::Result& result);
    void fail(const SpeechFailure& failure);
    qint64 audioBufferCount() const { return m_run.feed()->appended(); }

    Clock& m_clock;
    HypothesisTracker m_tracker { 3 };
    bool m_externalAudio = false;
    TaskSlot m_watchdog;
    bool m_segmentGotResult = false;
    Clock::Duration m_lastSegmentStart;
    Clock::Duration m_lastResultAt;
    int m_rapidRestarts = 0;
    bool m_onDeviceActive = false;
    bool m_onDeviceProvenGood = false;
    // Declared last: stopped first, while everything its results reach still exists.
    RecognizerRun m_run;
};

} // namespace velmora
