#include "PrompterCore/speech/TranscriberBackend.h"

#include "platform/logging/Logging.h"

#include <algorithm>

namespace velmora {

TranscriberBackend::TranscriberBackend(
    TranscriberModelInventory models, RecognizerFactory recognizers, AudioInputFactory microphones, QObject* parent)
    : QObject(parent)
    , m_models(std::move(models))
    , m_run(
          *this, [this](const RecognitionTask::Result& result) { handle(result); }, std::move(recognizers),
          std::move(microphones))
{
}

TranscriberBackend::~TranscriberBackend()
{
    stop();
}

bool TranscriberBackend::supports(const QLocale& locale, const TranscriberModelInventory& models)
{
    return TranscriberModelInventory::anyMatches(models.supportedLocales(), locale);
}

std::optional<SpeechFailure> TranscriberBackend::ensureModel(const QLocale& locale) const
{
    // Nothing can be fetched, so a model that is not installed now stays missing.
    if (TranscriberModelInventory::anyMatches(m_models.installedLocales(), locale))
        return std::nullopt;
    qCInfo(lcSpeech) << "no transcriber model installed for" << locale.name();
    return SpeechError::modelUnavailable(locale.name());
}

QCoro::Task<TranscriberBackend::StartResult> TranscriberBackend::start(
    QLocale locale, QStringList vocabulary, LevelHandler onAudioLevel)
{
    stop();
    if (std::optional<SpeechFailure> missing = ensureModel(locale))
        co_return StartResult { nullptr, missing };
    const SpeechFailure unavailable = SpeechError::modelUnavailable(locale.name());
    QCoro::Task<std::optional<StartResult>> preparing
        = m_run.prepare(std::move(locale), std::move(vocabulary), unavailable);
    // An early answer may come from a back end that is gone: nothing of it is touched then. A
    // stop meanwhile opens no microphone.
    if (std::optional<StartResult> early = co_await preparing)
        co_return std::move(*early);

    const std::shared_ptr<TranscriptStream> stream = m_run.stream();
    m_finalWords = 0;
    m_run.startTask(false);
    m_run.useMicrophone();
    const QAudioFormat format = m_run.microphoneFormat();
    if (!RecognizerRun::isUsable(format)) {
        qCWarning(lcSpeech) << "the microphone's audio format cannot be converted:" << format;
        co_return StartResult { nullptr, SpeechError::audioFormat() };
    }
    if (std::optional<SpeechFailure> failure = m_run.openMicrophone(std::move(onAudioLevel), recognizerSampleRate))
        co_return StartResult { nullptr, failure };
    co_return StartResult { stream, std::nullopt };
}

void TranscriberBackend::handle(const RecognitionTask::Result& result)
{
    if (result.transcription) {
        const QStringList words = RecognizerRun::wordsOf(*result.transcription);
        if (result.isFinal) {
            // The utterance has ended: the words not yet final, then the next utterance.
            m_run.send({ words.mid(m_finalWords), {} });
            m_finalWords = 0;
            m_run.startTask(false);
            return;
        }
        // Words the recogniser settled become final as it goes, not only at the next pause.
        const qsizetype settled = std::min<qsizetype>(result.settledWords.value_or(0), words.size());
        TranscriptUpdate update;
        if (settled > m_finalWords) {
            update.newlyFinalWords = words.mid(m_finalWords, settled - m_finalWords);
            m_finalWords = settled;
        }
        update.volatileWords = words.mid(m_finalWords);
        m_run.send(update);
    }
    if (result.error) {
        qCWarning(lcSpeech) << "the transcriber failed:" << *result.error;
        m_run.fail(SpeechError::recognizer(*result.error));
    }
}

void TranscriberBackend::stop()
{
    m_run.stop();
}

} // namespace velmora
