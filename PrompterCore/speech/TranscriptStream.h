#pragma once

#include "PrompterCore/speech/SpeechError.h"
#include "PrompterCore/speech/TranscriptUpdate.h"
#include "platform/concurrency/AsyncQueue.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace velmora {

// The updates of one recognition run, in order, ending normally or with a failure. One producer
// (the back end) and one reader (the session's pump); a waiting reader resumes from its thread's
// event loop, never inside the producer's call.
class TranscriptStream {
public:
    // Far more updates than ever wait in normal use: the producer adds at most one per
    // recogniser result (ten a second while speech goes on), and the reader takes all that
    // waits at every turn of the event loop. The producer runs on the main thread, so it must
    // never wait for room; only a reader stalled for minutes could fill the stream, and then the
    // oldest updates go (logged): a follower that far behind must catch up with the speaker, not
    // with what was said minutes ago. The end and its failure are never dropped.
    static constexpr qsizetype capacity = 1024;

    TranscriptStream() = default;
    TranscriptStream(const TranscriptStream&) = delete;
    TranscriptStream& operator=(const TranscriptStream&) = delete;

    // Reading. The next update; nothing once the stream has ended and every update was read
    // (then `failure()` tells how it ended). Keep the stream alive while waiting.
    QCoro::Task<std::optional<TranscriptUpdate>> next() { return m_updates.next(); }
    // The next update if one is waiting.
    std::optional<TranscriptUpdate> tryNext() { return m_updates.tryNext(); }
    // Ended by the producer (updates may still wait to be read).
    bool isFinished() const { return m_updates.isFinished(); }
    // How the stream ended; read it once the stream has finished.
    const std::optional<SpeechFailure>& failure() const { return m_failure; }

    // Producing. Both do nothing once the stream has ended.
    void yield(TranscriptUpdate update);
    void finish(std::optional<SpeechFailure> failure = std::nullopt);

private:
    AsyncQueue<TranscriptUpdate> m_updates { capacity, AsyncQueue<TranscriptUpdate>::Overflow::DropOldest };
    std::optional<SpeechFailure> m_failure;
};

} // namespace velmora
