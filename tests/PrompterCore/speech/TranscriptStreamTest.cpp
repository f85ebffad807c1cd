// ctest-labels: speech
#include "PrompterCore/speech/TranscriptStream.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QCoro::Task<> readAll(TranscriptStream& stream, std::vector<TranscriptUpdate>& out, bool& ended)
{
    while (auto update = co_await stream.next())
        out.push_back(*update);
    ended = true;
}

TranscriptUpdate finalWord(const char* word)
{
    return { { QString::fromUtf8(word) }, {} };
}

} // namespace

TEST(TranscriptStreamTest, AWaitingReaderGetsEveryUpdateInOrderThenTheEnd)
{
    TranscriptStream stream;
    std::vector<TranscriptUpdate> read;
    bool ended = false;
    auto reader = readAll(stream, read, ended);

    // Several updates in one go, then more after the reader has caught up.
    stream.yield(finalWord("a"));
    stream.yield(finalWord("b"));
    stream.yield(finalWord("c"));
    QCoreApplication::processEvents();
    stream.yield(finalWord("d"));
    stream.finish(SpeechError::noAudio());
    stream.yield(finalWord("late"));
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    EXPECT_EQ(read, (std::vector<TranscriptUpdate> { finalWord("a"), finalWord("b"), finalWord("c"), finalWord("d") }));
    EXPECT_EQ(stream.failure(), SpeechFailure(SpeechError::noAudio()));
    // A later finish keeps the first end.
    stream.finish();
    EXPECT_EQ(stream.failure(), SpeechFailure(SpeechError::noAudio()));
}
