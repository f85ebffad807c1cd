#pragma once

#include "PrompterCore/speech/SpeechSession.h"
#include "platform/clock/VirtualClock.h"
#include "tests/PrompterCore/speech/FollowedReading.h"
#include "tests/PrompterCore/speech/SpokenCase.h"

#include <QCoro/QCoroTask>

// A spoken case followed by a real speech session faster than real time but as if in real time:
// the audio goes in a buffer at a time and each buffer is decoded, and its results delivered,
// before the next goes in, so a commit is timed by the audio heard before it. Deterministic.
namespace velmora::test::speech {

enum class AudioPath {
    external, // external audio into the classic back end
    microphone, // a scripted microphone into the transcriber back end
};

// How the audio comes: at the recogniser's own rate, 16 kHz, or at 48 kHz as a capture device
// gives the external path its sound (the microphone is always asked for 16 kHz); in buffers of
// `framesPerBuffer` frames, 100 ms when 0.
struct Feeding {
    bool captureRate = false;
    qsizetype framesPerBuffer = 0;
};

// A capture device's sound, as the studio hands it to the external path.
inline constexpr Feeding captureDevice { true, 1024 };

// A microphone whose buffers the test hands in itself, on the test's thread.
class ScriptedMicrophone final : public AudioInput {
public:
    QAudioFormat format() const override
    {
        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        return format;
    }
    StartResult start(BufferHandler handler) override
    {
        *m_handler = std::move(handler);
        return {};
    }
    void stop() override { *m_handler = nullptr; }

    // Where the session's microphone delivers: set while it runs.
    std::shared_ptr<BufferHandler> handler() const { return m_handler; }

private:
    std::shared_ptr<BufferHandler> m_handler = std::make_shared<BufferHandler>();
};

inline Observed followAsIfLive(const SpokenCase& spoken, AudioPath path, double trailingSilence = 3.0,
    const PocketSphinxRecognizer::Tuning& tuning = {}, Feeding feeding = {})
{
    Observed observed;
    VirtualClock clock;
    PocketSphinxRecognizer* recognizer = nullptr;
    SpeechSession::Backends backends = wiredBackends(recognizer, tuning);
    auto microphone = std::make_shared<std::shared_ptr<AudioInput::BufferHandler>>();
    backends.microphones = [microphone]() -> std::unique_ptr<AudioInput> {
        auto made = std::make_unique<ScriptedMicrophone>();
        *microphone = made->handler();
        return made;
    };
    SpeechSession session(
        spoken.script, QLocale(QLocale::English, QLocale::UnitedStates), FollowConfig(), clock, std::move(backends));
    double now = 0;
    QObject::connect(&session, &ListeningSession::stateReported, [&](const FollowState& state, bool preview) {
        if (!preview)
            observed.commits.push_back({ now, state.tokenIndex });
    });
    QObject::connect(&session, &ListeningSession::wordsHeard, [&](const QStringList& words) {
        observed.heard += words;
        observed.heardAt.emplace_back(now, words);
    });
    QObject::connect(&session, &ListeningSession::commandHeard,
        [&](VoiceCommand command) { (command == VoiceCommand::retake ? observed.retakes : observed.records) += 1; });
    QObject::connect(&session, &ListeningSession::failed, [&](const QString& text) { observed.failures.append(text); });

    const SpeechResult started = QCoro::waitFor(session.start(path == AudioPath::external));
    if (!started) {
        observed.failures.append(started.failure().text());
        return observed;
    }
    if (!recognizer || (path == AudioPath::external ? !session.audioFeed() : !*microphone)) {
        observed.failures.append(QStringLiteral("the session did not listen on the expected path"));
        return observed;
    }
    const bool captured = feeding.captureRate && path == AudioPath::external;
    for (const QAudioBuffer& buffer :
        chunks(captured ? spoken.captured : spoken.audio, trailingSilence, feeding.framesPerBuffer)) {
        if (path == AudioPath::external)
            session.audioFeed()->append(buffer);
        else if (**microphone)
            (**microphone)(buffer);
        now += double(buffer.frameCount()) / buffer.format().sampleRate();
        drain(*recognizer);
    }
    QCoro::waitFor(session.stop());
    return observed;
}

// The follower alone: every word heard as it was said, the moment its voice ends (placed inside
// its segment in proportion to its characters, as SpokenCase::furthestSpoken places them). Its
// figures are what the follow engine itself makes of the reading, the floor that a recogniser's
// can come down to: a skipped paragraph, for one, is found only once enough of it was read for
// the engine to leave the old place.
inline Observed heardAsSaid(const SpokenCase& spoken)
{
    static const QRegularExpression word(QStringLiteral("\\S+"));
    FollowEngine engine(spoken.script, FollowConfig());
    Observed observed;
    for (const Segment& segment : spoken.segments) {
        const double length = std::max<qsizetype>(1, segment.text.size());
        for (QRegularExpressionMatchIterator it = word.globalMatch(segment.text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString heard = TokenizedScript::normalize(match.captured());
            if (heard.isEmpty())
                continue;
            const double time
                = segment.start + (segment.voicedEnd - segment.start) * double(match.capturedEnd()) / length;
            observed.heard.append(heard);
            observed.heardAt.push_back({ time, { heard } });
            observed.commits.push_back({ time, engine.acceptStable({ heard }).tokenIndex });
        }
    }
    return observed;
}

} // namespace velmora::test::speech
