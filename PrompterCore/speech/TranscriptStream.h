#pragma once

#include "PrompterCore/speech/SpeechError.h"
#include "PrompterCore/speech/TranscriptUpdate.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <deque>
#include <optional>

namespace velmora {

// The updates of one recognition run, in order, ending normally or with a failure. Unbounded:
// the producer never waits. Producer and reader live on the stream's thread; a waiting reader
// resumes from the event loop, never inside the producer's call.
class TranscriptStream : public QObject {
    Q_OBJECT

public:
    explicit TranscriptStream(QObject* parent = nullptr);

    // Reading. The next update; nothing once the stream has ended and every update was read
    // (then `failure()` tells how it ended). Keep the stream alive while waiting.
    QCoro::Task<std::optional<TranscriptUpdate>> next();
    // The next update if one is waiting.
    std::optional<TranscriptUpdate> tryNext();
    // Ended by the producer (updates may still wait to be read).
    bool isFinished() const { return m_finished; }
    const std::optional<SpeechFailure>& failure() const { return m_failure; }

    // Producing. Both do nothing once the stream has ended.
    void yield(TranscriptUpdate update);
    void finish(std::optional<SpeechFailure> failure = std::nullopt);

Q_SIGNALS:
    // Something new to read; emitted from the event loop.
    void changed();

private:
    void notify();

    std::deque<TranscriptUpdate> m_updates;
    bool m_finished = false;
    std::optional<SpeechFailure> m_failure;
    bool m_notifyPending = false;
};

} // namespace velmora
