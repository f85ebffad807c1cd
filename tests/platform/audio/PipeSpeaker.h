#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::test {

// Plays 16 kHz mono 16-bit audio into a virtual microphone's pipe at the pace of real time,
// 100 ms at a time, then silence until told to stop (or for at most `silenceSeconds`), on a
// thread of its own.
class PipeSpeaker {
public:
    PipeSpeaker(QString pipe, QByteArray audio, double silenceSeconds)
        : m_pipe(std::move(pipe))
        , m_audio(std::move(audio))
        , m_silenceChunks(int(silenceSeconds * 10))
    {
    }
    ~PipeSpeaker()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Calls `started` on the speaker's thread just before the first chunk is written and `done`
    // when it has finished.
    void play(std::function<void()> done, std::function<void()> started = {})
    {
        m_thread = std::thread([this, done = std::move(done), started = std::move(started)] {
            speak(started);
            done();
        });
    }
    void stopSilence() { m_silent = true; }
    bool failed() const { return m_failed; }

private:
    void speak(const std::function<void()>& started)
    {
        // Without a reader (the server gone) the pipe cannot be opened, rather than blocking.
        const int fd = ::open(m_pipe.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0 || ::fcntl(fd, F_SETFL, 0) < 0) {
            m_failed = true;
            return;
        }
        constexpr qsizetype chunk = 1600 * 2;
        const QByteArray quiet(chunk, '\0');
        if (started)
            started();
        auto next = std::chrono::steady_clock::now();
        const auto write = [&](const char* data, qsizetype size) {
            next += std::chrono::milliseconds(100);
            m_failed = m_failed || ::write(fd, data, size_t(size)) != size;
            std::this_thread::sleep_until(next);
        };
        for (qsizetype pos = 0; pos < m_audio.size() && !m_failed && !m_quit; pos += chunk)
            write(m_audio.constData() + pos, std::min(chunk, m_audio.size() - pos));
        for (int i = 0; i < m_silenceChunks && !m_silent && !m_failed && !m_quit; ++i)
            write(quiet.constData(), quiet.size());
        ::close(fd);
    }

    QString m_pipe;
    QByteArray m_audio;
    int m_silenceChunks;
    std::atomic<bool> m_silent { false };
    std::atomic<bool> m_quit { false };
    std::atomic<bool> m_failed { false };
    std::thread m_thread;
};

} // namespace velmora::test
