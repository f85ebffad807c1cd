#include "PrompterCore/speech/SpeechSession.h"

#include "PrompterCore/speech/VoiceCommandDetector.h"
#include "platform/logging/Logging.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QPointer>

#include <algorithm>
#include <array>

namespace velmora {

SpeechSession::SpeechSession(const TokenizedScript& script, const QLocale& locale, const FollowConfig& config,
    Backends backends, QObject* parent)
    : ListeningSession(parent)
    , m_engine(script, config)
    , m_locale(locale)
    , m_backends(std::move(backends))
{
    if (!m_backends.makeTranscriber)
        m_backends.makeTranscriber
            = [models = m_backends.transcriberModels] { return std::make_unique<TranscriberBackend>(models); };
    if (!m_backends.makeClassic)
        m_backends.makeClassic = [models = m_backends.classicModels] {
            return std::make_unique<SFSpeechBackend>(
                Clock::system(), [models](const QLocale& wanted) -> std::unique_ptr<SpeechRecognizer> {
                    return PocketSphinxRecognizer::create(wanted, models);
                });
        };
}

SpeechSession::~SpeechSession()
{
    end();
}

QCoro::Task<SpeechResult> SpeechSession::requestPermissions()
{
    // Recognition never leaves this machine, so there is nothing to authorise for it.
    if (QMediaDevices::audioInputs().isEmpty()) {
        qCInfo(lcSpeech) << "no audio input device: listening is not possible";
        co_return SpeechError::noMicrophone(QStringLiteral("the sound system lists no audio input"));
    }
    co_return SpeechResult();
}

SpeechServices SpeechSession::services()
{
    SpeechServices services;
    services.requestPermissions = &SpeechSession::requestPermissions;
    services.makeSession = [](const TokenizedScript& script, const QLocale& locale, const FollowConfig& config) {
        return std::unique_ptr<ListeningSession>(std::make_unique<SpeechSession>(script, locale, config));
    };
    return services;
}

bool SpeechSession::transcriberModelReady(const QLocale& locale, const QStringList& installedLocales)
{
    const QString id = TranscriberModelInventory::identifier(locale);
    if (installedLocales.contains(id))
        return true;
    // Languages whose models the transcriber's platform fetches during its start; tested as
    // plain prefixes.
    static constexpr std::array<const char*, 10> fetched { "en", "de", "es", "fr", "it", "ja", "ko", "pt", "zh",
        "yue" };
    return std::any_of(
        fetched.begin(), fetched.end(), [&id](const char* prefix) { return id.startsWith(QLatin1String(prefix)); });
}

QCoro::Task<SpeechResult> SpeechSession::start(bool externalAudio)
{
    if (m_pumpTask || m_classic || m_transcriber)
        end();
    m_run = std::make_shared<Run>();
    // Held weakly: it expires when a stop (or a newer start) ends this run, or with the session.
    const std::weak_ptr<Run> run = m_run;
    // The recognisers build their language model from what they are given, so they get the
    // whole script as one run of words: a selection of distinctive words and phrases would leave
    // the rest of a longer script unrecognisable.
    const QStringList vocabulary { m_engine.script().text() };
    const SFSpeechBackend::LevelHandler levels = this->levels();

    std::shared_ptr<TranscriptStream> stream;
    bool classic = externalAudio;
    if (!externalAudio) {
        if (TranscriberBackend::supports(m_locale, m_backends.transcriberModels)
            && transcriberModelReady(m_locale, m_backends.transcriberModels.installedLocales())) {
            const std::shared_ptr<TranscriberBackend> backend = m_backends.makeTranscriber();
            m_transcriber = backend;
            m_engineKind = SpeechEngineKind::transcriber;
            QCoro::Task<TranscriberBackend::StartResult> starting = backend->start(m_locale, vocabulary, levels);
            const TranscriberBackend::StartResult result = co_await starting;
            if (run.expired()) {
                // Stopped while the back end got ready: the stop wins.
                backend->stop();
                co_return SpeechResult();
            }
            if (result.failure) {
                qCInfo(lcSpeech).noquote() << "the transcriber could not start:" << result.failure->text();
                backend->stop();
                m_transcriber.reset();
                if (!m_backends.classicModels.find(m_locale))
                    co_return *result.failure;
                classic = true;
            } else {
                stream = result.stream;
            }
        } else {
            classic = true;
        }
    }

    if (classic) {
        const std::shared_ptr<SFSpeechBackend> backend = useClassic();
        QCoro::Task<SFSpeechBackend::StartResult> starting = externalAudio
            ? backend->startWithExternalAudio(m_locale, vocabulary)
            : backend->start(m_locale, vocabulary, levels);
        const SFSpeechBackend::StartResult result = co_await starting;
        if (run.expired()) {
            backend->stop();
            co_return SpeechResult();
        }
        // A classic back end whose start failed stays referenced until the next stop.
        if (result.failure)
            co_return *result.failure;
        if (externalAudio)
            m_audioFeed = backend->feed();
        stream = result.stream;
    }

    m_pumpTask = pump(this, run, std::move(stream));
    co_return SpeechResult();
}

std::shared_ptr<SFSpeechBackend> SpeechSession::useClassic()
{
    m_classic = m_backends.makeClassic();
    m_engineKind = SpeechEngineKind::sfSpeech;
    return m_classic;
}

SFSpeechBackend::LevelHandler SpeechSession::levels()
{
    // Levels arrive on the audio thread; each is handed to the session's thread on its own, and
    // is dropped there once the run has ended (or with the session).
    QPointer<SpeechSession> self(this);
    return [self, run = std::weak_ptr<Run>(m_run)](float level) {
        QMetaObject::invokeMethod(
            self,
            [self, run, level] {
                if (self && !run.expired())
                    emit self->audioLevel(level);
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<> SpeechSession::pump(
    SpeechSession* session, std::weak_ptr<Run> run, std::shared_ptr<TranscriptStream> stream)
{
    // `session` is valid exactly while `run` has not expired: the session holds the run alone.
    for (;;) {
        QCoro::Task<std::optional<TranscriptUpdate>> waiting = stream->next();
        const std::optional<TranscriptUpdate> update = co_await waiting;
        if (run.expired())
            co_return;
        if (!update)
            break;
        if (!session->deliver(*update, run))
            co_return;
    }
    // A normal end reports nothing; the back end stays until the next stop.
    if (const std::optional<SpeechFailure> failure = stream->failure())
        session->reportFailure(*failure, run);
}

bool SpeechSession::deliver(const TranscriptUpdate& update, const std::weak_ptr<Run>& run)
{
    // A receiver may stop or even delete the session: after each signal, look whether the run
    // goes on.
    if (!update.newlyFinalWords.isEmpty()) {
        m_engine.acceptStable(update.newlyFinalWords);
        emit wordsHeard(update.newlyFinalWords);
        if (run.expired())
            return false;
        if (const auto command
            = VoiceCommandDetector::detect(m_engine.consecutiveMisses(), m_engine.recentSpokenWords())) {
            emit commandHeard(*command);
            if (run.expired())
                return false;
        }
        // Read after the command: an owner that moved the cursor for it reports the new place.
        emit stateReported(m_engine.state(), false);
        if (run.expired())
            return false;
    }
    if (!update.volatileWords.isEmpty()) {
        emit stateReported(m_engine.previewVolatile(update.volatileWords), true);
        if (run.expired())
            return false;
    }
    return true;
}

void SpeechSession::reportFailure(const SpeechFailure& failure, const std::weak_ptr<Run>& run)
{
    qCWarning(lcSpeech).noquote() << "recognition ended with a failure:" << failure.text();
    stopBackends();
    // The owner learns that it no longer follows; the engine keeps its own state.
    FollowState state = m_engine.state();
    state.isOffScript = true;
    emit stateReported(state, false);
    if (run.expired())
        return;
    emit failed(tr("Taligenkänningen avbröts: %1").arg(failure.text()));
}

QCoro::Task<> SpeechSession::stop()
{
    end();
    co_return;
}

FollowState SpeechSession::moveCursor(qsizetype tokenIndex)
{
    m_engine.reset(tokenIndex);
    return m_engine.state();
}

QCoro::Task<> SpeechSession::resync()
{
    if (m_classic)
        m_classic->resync();
    co_return;
}

void SpeechSession::end()
{
    // Ends the run first, so that nothing the back ends still produce is reported.
    m_run.reset();
    m_pumpTask.reset();
    m_audioFeed.reset();
    stopBackends();
}

void SpeechSession::stopBackends()
{
    if (m_classic) {
        m_classic->stop();
        m_classic.reset();
    }
    if (m_transcriber) {
        m_transcriber->stop();
        m_transcriber.reset();
    }
}

} // namespace velmora
