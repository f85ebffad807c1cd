#include "app/platform/CorvaneArtifact.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <memory>
#include <optional>

using namespace velmora;

namespace {

constexpr qint64 filmBytes = qint64(1) << 30;

// A real 1 GiB film: two seconds of lavfi pictures with the index in front, then a "free" box
// that fills the file up to 1 GiB with pseudo-random bytes, as a long recording would be for the
// reader. Made once in a temporary folder, removed when the program ends.
class BigFilm {
public:
    BigFilm()
    {
        if (!m_dir.isValid())
            return;
        const QString clip = m_dir.filePath(QStringLiteral("clip.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
            { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "2", "-c:v", "libx264",
                "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", clip });
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
            return;
        QFile source(clip);
        QFile film(m_dir.filePath(QStringLiteral("film.mp4")));
        if (!source.open(QIODevice::ReadOnly) || !film.open(QIODevice::WriteOnly))
            return;
        const QByteArray head = source.readAll();
        const quint32 boxSize = quint32(filmBytes - head.size());
        QByteArray box(8, '\0');
        for (int i = 0; i < 4; ++i)
            box[i] = char(boxSize >> (24 - 8 * i));
        box.replace(4, 4, "free");
        film.write(head);
        film.write(box);
        QByteArray piece(1 << 20, Qt::Uninitialized);
        quint64 state = 0x9E3779B97F4A7C15ull;
        for (qint64 left = boxSize - 8; left > 0; left -= piece.size()) {
            auto* words = reinterpret_cast<quint64*>(piece.data());
            for (qsizetype i = 0; i < piece.size() / 8; ++i) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                words[i] = state;
            }
            film.write(piece.constData(), std::min<qint64>(left, piece.size()));
        }
        if (film.size() == filmBytes)
            m_path = film.fileName();
    }

    // Empty when the film could not be made.
    const QString& path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

const BigFilm& bigFilm()
{
    static const BigFilm film;
    return film;
}

std::optional<double>& sha256sumSeconds()
{
    static std::optional<double> seconds;
    return seconds;
}

bool ready(benchmark::State& state)
{
    if (bigFilm().path().isEmpty()) {
        state.SkipWithError("the 1 GiB film could not be made (ffmpeg, disk space)");
        return false;
    }
    return true;
}

// The reference: coreutils' sha256sum reading the same file.
void BM_Sha256sumOneGiB(benchmark::State& state)
{
    if (!ready(state))
        return;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("sha256sum"), { bigFilm().path() });
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            state.SkipWithError("sha256sum failed");
            return;
        }
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
    sha256sumSeconds() = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * filmBytes);
}

// The whole inspection as the publisher runs it: file checks, SHA-256 in 1 MiB pieces on a worker
// thread, and the container read for duration and picture size.
void BM_FilmInspectionOneGiB(benchmark::State& state)
{
    if (!ready(state))
        return;
    const QUrl url = QUrl::fromLocalFile(bigFilm().path());
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        std::optional<Result<CorvaneArtifact, CorvaneArtifactError>> artifact;
        QCoro::waitFor([&]() -> QCoro::Task<> { artifact = co_await CorvaneArtifact::inspect(url); }());
        if (!*artifact || !(*artifact)->durationSeconds) {
            state.SkipWithError("the film was not inspected whole");
            return;
        }
        benchmark::DoNotOptimize(artifact);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * filmBytes);
    if (sha256sumSeconds()) {
        state.counters["vs_sha256sum"] = seconds / *sha256sumSeconds();
        std::printf("film inspection of 1 GiB: %.2f s, sha256sum: %.2f s, ratio %.2f (target at most 1.5)\n", seconds,
            *sha256sumSeconds(), seconds / *sha256sumSeconds());
    }
}

} // namespace

// The reference first: the inspection compares itself with its figure.
BENCHMARK(BM_Sha256sumOneGiB)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FilmInspectionOneGiB)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
