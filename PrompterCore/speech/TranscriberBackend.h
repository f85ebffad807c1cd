#pragma once

#include "PrompterCore/speech/RecognizerRun.h"
#include "platform/speech/TranscriberModelInventory.h"

#include <QLocale>
#include <QObject>

#include <memory>

namespace velmora {

// The preferred recogniser back end: listens to the microphone and reports what it hears
// utterance by utterance. While an utterance goes on, the words the recogniser has settled come
// as final words as soon as it settles them, and the rest of its running guess as volatile
// words; when the speaker pauses, the utterance's remaining words come as final words and the
// next utterance begins. No hypothesis settling is needed here.
//
// The recogniser comes from its factory with the same script language model as the classic
// back end, for a locale the inventory lists as installed; a locale without a model fails with
// SpeechError::modelUnavailable (nothing can be fetched).
//
// The microphone's buffers are measured for the level meter and converted, on the audio
// thread, to the recogniser's 16 kHz mono format before they reach the current utterance.
// Operations run on the thread the back end lives on (the main thread in the application); the
// recogniser decodes on its own thread and hands results back through the event loop. One back
// end serves one run.
class TranscriberBackend : public QObject {
    Q_OBJECT

public:
    // The same kinds of factories, level function and start result as the classic back end's;
    // a failed start comes without a stream.
    using RecognizerFactory = RecognizerRun::RecognizerFactory;
    using AudioInputFactory = RecognizerRun::AudioInputFactory;
    using LevelHandler = RecognizerRun::LevelHandler;
    using StartResult = RecognizerRun::StartResult;

    // Listens in the locales of `models`, with recognisers from `recognizers` and the microphone
    // from `microphones`.
    TranscriberBackend(TranscriberModelInventory models, RecognizerFactory recognizers, AudioInputFactory microphones,
        QObject* parent = nullptr);
    ~TranscriberBackend() override;

    // Whether the transcriber can listen in the locale: one of its supported locales matches.
    static bool supports(const QLocale& locale, const TranscriberModelInventory& models);

    // Listens to the microphone. Fails with SpeechError::modelUnavailable when no model for the
    // locale is installed, with SpeechError::audioFormat when the microphone's audio cannot be
    // converted, or with the recogniser's or the microphone's own error. What a failed start
    // set up stays for stop().
    QCoro::Task<StartResult> start(QLocale locale, QStringList vocabulary, LevelHandler onAudioLevel = {});
    // Closes the microphone, ends the current utterance and finishes the stream normally (unless
    // it already ended with a failure). Words of the last utterance are not waited for.
    void stop();

    bool isRunning() const { return m_run.isRunning(); }
    // The words of the script just before where the speaker begins; the recogniser expects
    // what follows them. Given before start().
    void setSpokenBefore(QStringList words) { m_run.setSpokenBefore(std::move(words)); }

    // The recogniser's audio format: 16 kHz mono 16-bit.
    static constexpr int recognizerSampleRate = 16000;

private:
    // The model check: nothing when a model for the locale is installed.
    std::optional<SpeechFailure> ensureModel(const QLocale& locale) const;
    void handle(const RecognitionTask::Result& result);

    TranscriberModelInventory m_models;
    // Words of the current utterance already delivered as final.
    qsizetype m_finalWords = 0;
    // Declared last: stopped first, while everything its results reach still exists.
    RecognizerRun m_run;
};

} // namespace velmora
