#include "PrompterCore/speech/SpeechSession.h"

#include "PrompterCore/speech/VoiceCommandDetector.h"
#include "platform/logging/Logging.h"

#include <QPointer>

#include <algorithm>
#include <array>

namespace velmora {

SpeechSession::SpeechSession(const TokenizedScript& script, const QLocale& locale, const FollowConfig& config,
    Clock& clock, Backends backends, QObject* parent)
    : ListeningSession(parent)
    , m_engine(script, config)
    , m_locale(locale)
    , m_clock(clock)
    , m_backends(std::move(backends))
{
}

SpeechSession::~SpeechSession()
{
    end();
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
    // No longer current once a stop (or a newer start) ends this run, or with the session.
    const TaskSlot::Ticket run = m_runs.begin();
    // The recognisers build their language model from what they are given, so they get the
    // whole script as one run of words: a selection of distinctive words and phrases would leave
    // the rest of a longer script unrecognisable.
    const QStringList vocabulary { m_engine.script().text() };
    // Where the speaker begins: the recogniser expects the words after the follower's place.
    const QStringList spokenBefore = wordsBeforeCursor();
    const SFSpeechBackend::LevelHandler levels = this->levels(run);

    std::shared_ptr<TranscriptStream> stream;
    bool classic = externalAudio;
    if (!externalAudio) {
        if (TranscriberBackend::supports(m_locale, m_backends.transcriberModels)
            && transcriberModelReady(m_locale, m_backends.transcriberModels.installedLocales())) {
            const auto backend = std::make_shared<TranscriberBackend>(
                m_backends.transcriberModels, m_backends.transcriberRecognizers, m_backends.microphones);
            m_transcriber = backend;
            m_engineKind = SpeechEngineKind::transcriber;
            backend->setSpokenBefore(spokenBefore);
            QCoro::Task<TranscriberBackend::StartResult> starting = backend->start(m_locale, vocabulary, levels);
            const TranscriberBackend::StartResult result = co_await starting;
            if (!run) {
                // Stopped while the back end got ready: the stop wins.
                backend->stop();
                co_return SpeechResult();
            }
            if (result.failure) {
                qCInfo(lcSpeech).noquote() << "the transcriber could not start:" << result.failure->text();
                backend->stop();
                m_transcriber.reset();
                if (!SFSpeechBackend::supports(m_locale, m_backends.classicModels))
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
        backend->setSpokenBefore(spokenBefore);
        QCoro::Task<SFSpeechBackend::StartResult> starting = externalAudio
            ? backend->startWithExternalAudio(m_locale, vocabulary)
            : backend->start(m_locale, vocabulary, levels);
        const SFSpeechBackend::StartResult result = co_await starting;
        if (!run) {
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

    m_pumpTask = pump(run, std::move(stream));
    co_return SpeechResult();
}

std::shared_ptr<SFSpeechBackend> SpeechSession::useClassic()
{
    m_classic = std::make_shared<SFSpeechBackend>(m_clock, m_backends.classicRecognizers, m_backends.microphones);
    m_engineKind = SpeechEngineKind::sfSpeech;
    return m_classic;
}

SFSpeechBackend::LevelHandler SpeechSession::levels(const TaskSlot::Ticket& run)
{
    // Levels arrive on the audio thread; each is handed to the session's thread on its own, and
    // is dropped there once the run has ended (or with the session).
    QPointer<SpeechSession> self(this);
    return [self, run](float level) {
        QMetaObject::invokeMethod(
            self,
            [self, run, level] {
                if (run)
                    emit self->audioLevel(level);
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<> SpeechSession::pump(TaskSlot::Ticket run, std::shared_ptr<TranscriptStream> stream)
{
    // The session exists exactly while `run` is current.
    for (;;) {
        QCoro::Task<std::optional<TranscriptUpdate>> waiting = stream->next();
        const std::optional<TranscriptUpdate> update = co_await waiting;
        if (!run)
            co_return;
        if (!update)
            break;
        if (!deliver(*update, run))
            co_return;
    }
    // A normal end reports nothing; the back end stays until the next stop.
    if (const std::optional<SpeechFailure> failure = stream->failure())
        reportFailure(*failure, run);
}

bool SpeechSession::deliver(const TranscriptUpdate& update, const TaskSlot::Ticket& run)
{
    // A receiver may stop or even delete the session: after each signal, look whether the run
    // goes on.
    if (!update.newlyFinalWords.isEmpty()) {
        m_engine.acceptStable(update.newlyFinalWords);
        emit wordsHeard(update.newlyFinalWords);
        if (!run)
            return false;
        if (const auto command
            = VoiceCommandDetector::detect(m_engine.consecutiveMisses(), m_engine.recentSpokenWords())) {
            emit commandHeard(*command);
            if (!run)
                return false;
        }
        // Read after the command: an owner that moved the cursor for it reports the new place.
        emit stateReported(m_engine.state(), false);
        if (!run)
            return false;
    }
    if (!update.volatileWords.isEmpty()) {
        emit stateReported(m_engine.previewVolatile(update.volatileWords), true);
        if (!run)
            return false;
    }
    return true;
}

void SpeechSession::reportFailure(const SpeechFailure& failure, const TaskSlot::Ticket& run)
{
    qCWarning(lcSpeech).noquote() << "recognition ended with a failure:" << failure.text();
    stopBackends();
    // The owner learns that it no longer follows; the engine keeps its own state.
    FollowState state = m_engine.state();
    state.isOffScript = true;
    emit stateReported(state, false);
    if (!run)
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
    // The cursor may have been moved: the next task expects what follows its new place.
    const QStringList spokenBefore = wordsBeforeCursor();
    if (m_transcriber)
        m_transcriber->setSpokenBefore(spokenBefore);
    if (m_classic) {
        m_classic->setSpokenBefore(spokenBefore);
        m_classic->resync();
    }
    co_return;
}

QStringList SpeechSession::wordsBeforeCursor() const
{
    QStringList words;
    const std::vector<ScriptToken>& tokens = m_engine.script().tokens();
    const qsizetype cursor = std::min(m_engine.state().tokenIndex, qsizetype(tokens.size()) - 1);
    for (qsizetype i = std::max<qsizetype>(0, cursor - 1); i <= cursor; ++i)
        words.append(tokens[size_t(i)].normalized);
    return words;
}

void SpeechSession::end()
{
    // Ends the run first, so that nothing the back ends still produce is reported.
    m_runs.cancel();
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
