// ctest-labels: speech
#include "PrompterCore/speech/TranscriptStream.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Reads the stream to its end, recording the first word of every update.
QCoro::Task<> readAll(std::shared_ptr<TranscriptStream> stream, QStringList* read, bool* ended)
{
    // The pointers are written each time the coroutine resumes, so the caller's variables must
    // outlive the reading.
    for (;;) {
        QCoro::Task<std::optional<TranscriptUpdate>> next = stream->next();
        const std::optional<TranscriptUpdate> update = co_await next;
        // An empty optional means the stream has ended. It is the sole way out of the loop, so
        // `ended` stays false for as long as the reader is waiting.
        if (!update)
            break;
        read->append(update->volatileWords.value(0));
    }
    *ended = true;
}

} // namespace

TEST(TranscriptStreamTest, AWaitingReaderGetsEveryUpdateThatArrivedInABurstThenTheEnd)
{
    // The stream is shared because the reading coroutine holds its own reference across
    // suspensions.
    auto stream = std::make_shared<TranscriptStream>();
    QStringList read;
    bool ended = false;
    QCoro::Task<> reading = readAll(stream, &read, &ended);

    // Several updates and the end arrive before the waiting reader wakes up.
    for (const char* word : { "a", "b", "c" })
        stream->yield({ {}, { QString::fromLatin1(word) } });
    // Several passes leave room for a wake-up that leads to another one.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
    stream->yield({ {}, { QStringLiteral("d") } });
    // The end arrives while "d" is still unread, so the reader must get "d" first and the end
    // after it.
    stream->finish(SpeechError::noAudio());
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();

    EXPECT_EQ(read, (QStringList { "a", "b", "c", "d" }));
    EXPECT_TRUE(ended);
    EXPECT_EQ(stream->failure(), SpeechError::noAudio());
}

TEST(TranscriptStreamTest, AWaitingReaderResumesFromTheEventLoopNeverInsideTheProducer)
{
    auto stream = std::make_shared<TranscriptStream>();
    QStringList read;
    bool ended = false;
    QCoro::Task<> reading = readAll(stream, &read, &ended);

    stream->yield({ {}, { QStringLiteral("a") } });
    // The reader was already waiting, yet yield() only schedules it. Resuming it here would run
    // reader code in the middle of the producer's call.
    EXPECT_TRUE(read.isEmpty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(read, QStringList { "a" });
    stream->finish();
    EXPECT_FALSE(ended);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(stream->failure());
}

TEST(TranscriptStreamTest, AReaderFarBehindLosesTheOldestUpdatesButNeverTheEnd)
{
    TranscriptStream stream;
    const qsizetype overflow = 3;
    // The updates are numbered from 0 and three more than fit, so 0, 1 and 2 are dropped and "3"
    // is the oldest one left.
    for (qsizetype i = 0; i < TranscriptStream::capacity + overflow; ++i)
        stream.yield({ { QString::number(i) }, {} });
    stream.finish(SpeechError::noAudio());
    // Ignored, since the stream has ended. Had it been taken, it would have pushed out "3" and the
    // first word read would be "4", though the count would be the same.
    stream.yield({ { QStringLiteral("after the end") }, {} });

    QStringList first;
    qsizetype count = 0;
    while (const std::optional<TranscriptUpdate> update = stream.tryNext()) {
        if (first.isEmpty())
            first = update->newlyFinalWords;
        ++count;
    }
    EXPECT_EQ(first, QStringList { QString::number(overflow) });
    EXPECT_EQ(count, TranscriptStream::capacity);
    EXPECT_TRUE(stream.isFinished());
    EXPECT_EQ(stream.failure(), SpeechError::noAudio());
}
