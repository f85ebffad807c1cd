/*
 * Times sending a 100 MiB film to a local fake server, once with curl and once through the
 * uploader, and reports the uploader's time as a multiple of curl's. Both benchmarks share one
 * Bench, whose constructor prepares the film, its chunks and the stored token before timing
 * starts. Each pass opens an export on the server, sends the chunks while this thread keeps
 * handling events, and then clears the exports. The curl benchmark is registered first because the
 * ratio needs its result.
 */
#include "app/platform/CorvaneHex.h"
#include "app/platform/CorvaneNetworkSession.h"
#include "app/publishing/CorvaneUploader.h"
#include "platform/clock/VirtualClock.h"

#include "support/FakeCorvaneServer.h"
#include "support/MemoryTokenVault.h"
#include "support/UploadDoubles.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr qint64 filmSize = qint64(100) << 20;

const QUuid workspaceID = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));

CorvaneDestinationSelection lessonVideo()
{
    return CorvaneDestinationSelection::courseLessonVideo(
        QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000a")),
        QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000b")),
        QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000c")), std::nullopt);
}

// A 100 MiB film of pseudo-random bytes, its chunks as files for curl, and the local platform
// server, which goes to ready as soon as an export is complete.
struct Bench {
    // Declaration order matters from here on: film takes its path from dir, and session, api,
    // credentials and uploader are each constructed from members above them. Destruction runs the
    // other way, so the uploader goes before what it was given.
    QTemporaryDir dir;
    QString film = dir.filePath(QStringLiteral("film.mp4"));
    CorvaneArtifact artifact;
    QStringList chunkFiles;
    QStringList chunkDigests;
    VirtualClock clock;
    QNetworkAccessManager network;
    FakeCorvaneServer server;
    CorvaneNetworkSession session { network, clock };
    CorvaneAPIClient api { server.configuration(), session, clock };
    MemoryTokenVault vault;
    CorvaneTokenRefreshGate gate;
    CorvaneCredentialManager credentials { vault, api, gate, clock };
    MemoryResumeStore store;
    CorvaneUploader uploader { api, credentials, store, clock };

    Bench()
    {
        QFile out(film);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write the film");
        QByteArray whole(filmSize, Qt::Uninitialized);
        quint64 seed = 88172645463325252ULL;
        for (qsizetype i = 0; i < whole.size(); i += 8) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            std::memcpy(whole.data() + i, &seed, 8);
        }
        out.write(whole);
        out.close();
        for (qint64 offset = 0, index = 0; offset < filmSize; offset += CorvaneUploader::chunkSize, ++index) {
            // mid stops at the end of the film, so a last chunk shorter than chunkSize would still
            // come out right.
            const QByteArray chunk = whole.mid(offset, CorvaneUploader::chunkSize);
            const QString path = dir.filePath(QStringLiteral("chunk-%1").arg(index));
            QFile piece(path);
            if (!piece.open(QIODevice::WriteOnly) || piece.write(chunk) != chunk.size())
                qFatal("cannot write a chunk");
            // A chunk's place in these two lists is its number in the upload address that curl()
            // builds, so both must be filled in film order.
            chunkFiles.append(path);
            chunkDigests.append(CorvaneHex::sha256(chunk));
        }
        artifact = CorvaneArtifact { QUrl::fromLocalFile(film), QStringLiteral("film.mp4"), QStringLiteral("video/mp4"),
            filmSize, CorvaneHex::sha256(whole), 60.0, 1920, 1080 };
        // The access token "a0" is also written out in curl()'s Authorization header; change the
        // two together.
        const CorvaneOAuthToken token { QStringLiteral("a0"), QStringLiteral("r0"), QStringLiteral("Bearer"), 24 * 3600,
            QStringLiteral("apps"), clock.now() };
        vault.stored = token.toBytes();
    }

    FakeExportScript readyAtOnce() const
    {
        FakeExportScript script;
        script.afterCompletion = { FakeExportStep::ready() };
        return script;
    }

    // One whole send through the uploader: create, every chunk, completion, ready.
    void send()
    {
        server.scriptExports({ readyAtOnce() });
        // Empty until the coroutine finishes, so it serves as the loop's end condition as well as
        // holding the outcome.
        std::optional<CorvaneOutcome<CorvaneExportProgress>> result;
        // The lambda needs a name that outlives the coroutine: captures live in the closure
        // object, not in the coroutine's frame, so calling a temporary would leave them dangling
        // after the first suspension.
        const auto run = [&]() -> QCoro::Task<> {
            auto sending = uploader.send(artifact, workspaceID, lessonVideo(), std::nullopt, {}, {});
            result.emplace(co_await std::move(sending));
        };
        QCoro::Task<> running = run();
        // WaitForMoreEvents sleeps until an event comes. The 10 ms timer guarantees one, so the
        // loop looks at result again even if nothing else wakes it.
        QTimer heartbeat;
        heartbeat.start(10);
        while (!result)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // The optional is filled by now; this tests the outcome inside it, and a failure ends the
        // program rather than being timed as a send.
        if (!*result)
            qFatal("the upload failed: %s", qPrintable(result->failure().detail));
        server.clearExports();
    }

    // The reference: one curl run that PUTs the same chunks, with their digests, to an export of
    // the same server, one after another on one connection (without waiting for a "100 Continue"
    // the server never sends).
    void curl()
    {
        const auto request = CorvaneCreateExportRequest::make(
            workspaceID, CorvaneArtifactRequest(artifact), lessonVideo(), std::nullopt);
        FakeExportStep waiting;
        waiting.state = CorvaneExportState::AwaitingUpload;
        waiting.stage = CorvaneExportStage::Upload;
        // A new random key for each run, so no two passes seed an export under the same one.
        const QUuid id = server.seedExport(request, QUuid::createUuid().toString(QUuid::WithoutBraces), waiting);
        QStringList arguments;
        for (qsizetype index = 0; index < chunkFiles.size(); ++index) {
            // --next starts a new request with its own options, which is why the method, headers
            // and output are repeated for each chunk. With -f an HTTP error gives a non-zero exit
            // code, checked below.
            if (index > 0)
                arguments << QStringLiteral("--next");
            arguments << QStringLiteral("-sS") << QStringLiteral("-f") << QStringLiteral("-o")
                      << QStringLiteral("/dev/null") << QStringLiteral("-X") << QStringLiteral("PUT")
                      << QStringLiteral("-H") << QStringLiteral("Authorization: Bearer a0") << QStringLiteral("-H")
                      << QStringLiteral("Expect:") << QStringLiteral("-H")
                      << QStringLiteral("Content-Type: application/octet-stream") << QStringLiteral("-H")
                      << QStringLiteral("X-Chunk-SHA256: ") + chunkDigests[index] << QStringLiteral("--data-binary")
                      << QStringLiteral("@") + chunkFiles[index]
                      << server.baseURL().toString() + server.exportPath(id, QStringLiteral("/chunks/%1").arg(index));
        }
        QProcess process;
        process.start(QStringLiteral("curl"), arguments);
        QTimer heartbeat;
        heartbeat.start(10);
        // Polling the state keeps this thread's event loop turning while curl talks to the server
        // in this process; a blocking wait would stop it.
        while (process.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            qFatal("curl failed: %s", process.readAllStandardError().constData());
        // The exit code alone doesn't show that the film is complete, so the server's joined
        // chunks must come to 104,857,600 bytes. This has to come before clearExports.
        if (server.reassembled(id).size() != filmSize)
            qFatal("curl's chunks did not all arrive");
        server.clearExports();
    }
};

Bench& bench()
{
    static Bench made;
    return made;
}

// Seconds per pass from the curl benchmark, kept for the uploader's ratio. It stays 0 when that
// benchmark hasn't run, for instance because a filter left it out.
double& curlSeconds()
{
    static double seconds = 0;
    return seconds;
}

// Runs the benchmark loop and returns the mean wall-clock seconds per pass, so 1.5 s over 3 passes
// gives 0.5. The divisor is at least 1, which avoids dividing by zero if no pass was made.
template<typename Work> double timed(benchmark::State& state, Work work)
{
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        work();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    state.SetBytesProcessed(state.iterations() * filmSize);
    return spent.count() / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// The reference: curl sending the film's chunks as PUTs to the same local server.
void BM_CurlPutsOf100MiBInChunks(benchmark::State& state)
{
    Bench& b = bench();
    curlSeconds() = timed(state, [&] { b.curl(); });
}
// Real time is reported because much of a pass is spent in the curl process or waiting for events,
// which this thread's CPU time leaves out.
BENCHMARK(BM_CurlPutsOf100MiBInChunks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The uploader sending the same film: chunk reads and digests, token reads, creation, completion.
void BM_UploaderSends100MiB(benchmark::State& state)
{
    Bench& b = bench();
    const double seconds = timed(state, [&] { b.send(); });
    // Above 1 the uploader is slower: 0.6 s against curl's 0.5 s gives 1.2. Without a curl time
    // the counter is left out.
    if (curlSeconds() > 0)
        state.counters["uploader_over_curl"] = seconds / curlSeconds();
}
BENCHMARK(BM_UploaderSends100MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
