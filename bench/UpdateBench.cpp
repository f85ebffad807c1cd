/*
 * Compares the BLAKE2b file hash and the minisign verification with libsodium, b2sum and the
 * minisign command on one 512 MiB archive. The first benchmark to call archive() has the file
 * written, the keys made and the signature added before its timed loop starts; later ones reuse
 * those files. Each reports the bytes it processed, so their rates can be set side by side. The
 * command line tools must be installed where QProcess can find them.
 */
#include "PrompterCore/update/BLAKE2b.h"
#include "PrompterCore/update/Minisign.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstring>

using namespace velmora;

namespace {

constexpr qint64 archiveSize = qint64(512) << 20;

// A 512 MiB file of pseudo-random bytes with a key pair and a prehashed minisign signature, made
// once by the minisign command line.
struct SignedArchive {
    QTemporaryDir dir;
    QString file(const QString& name) const { return dir.filePath(name); }

    SignedArchive()
    {
        QFile out(file("archive"));
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write the archive");
        // The buffer may start uninitialised: its 1,048,576 bytes divide evenly into steps of 8,
        // so the loop fills each one before the piece is written.
        QByteArray piece(1 << 20, Qt::Uninitialized);
        quint64 seed = 88172645463325252ULL;
        for (qint64 written = 0; written < archiveSize; written += piece.size()) {
            for (qsizetype i = 0; i < piece.size(); i += 8) {
                // A xorshift step. The fixed seed gives the same bytes on every run, and it must
                // not be zero, since a zero state stays zero and would fill the file with zeros.
                seed ^= seed << 13;
                seed ^= seed >> 7;
                seed ^= seed << 17;
                std::memcpy(piece.data() + i, &seed, 8);
            }
            out.write(piece);
        }
        out.close();
        // The key pair has to exist before the signing call below. -W leaves the secret key
        // without a password, so -S has none to ask for.
        run({ "-G", "-W", "-p", file("key.pub"), "-s", file("key.sec") });
        run({ "-S", "-s", file("key.sec"), "-m", file("archive"), "-x", file("archive.minisig") });
    }

    static void run(const QStringList& arguments)
    {
        QProcess process;
        process.start("minisign", arguments);
        // With its input closed, a prompt meets end of file instead of waiting for an answer,
        // which matters because the wait below has no time limit.
        process.closeWriteChannel();
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
            qFatal("minisign failed");
    }
};

SignedArchive& archive()
{
    // Built on the first call and kept until the program exits, when QTemporaryDir removes the
    // files.
    static SignedArchive made;
    return made;
}

void runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
}

void BM_BLAKE2bFile512MiB(benchmark::State& state)
{
    const QString path = archive().file("archive");
    for (auto _ : state)
        benchmark::DoNotOptimize(BLAKE2b::hashFile(path));
    state.SetBytesProcessed(state.iterations() * archiveSize);
}
BENCHMARK(BM_BLAKE2bFile512MiB)->Unit(benchmark::kMillisecond)->Iterations(2);

// The reference: libsodium's generic hash over the same file in the same 1 MiB pieces.
void BM_SodiumGenerichashFile512MiB(benchmark::State& state)
{
    // sodium_init gives 1 when the library is already initialised, so just a negative value is a
    // failure. After SkipWithError the timed loop makes no passes.
    if (sodium_init() < 0)
        state.SkipWithError("libsodium");
    const QString path = archive().file("archive");
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (auto _ : state) {
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        crypto_generichash_state hash;
        // No key and a digest of 64 bytes, the length b2sum also uses by default.
        crypto_generichash_init(&hash, nullptr, 0, 64);
        // read gives 0 at the end of the file and -1 on an error, and both end the loop.
        for (qint64 read; (read = in.read(piece.data(), piece.size())) > 0;)
            crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(piece.constData()),
                static_cast<unsigned long long>(read));
        unsigned char digest[64];
        crypto_generichash_final(&hash, digest, sizeof digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * archiveSize);
}
BENCHMARK(BM_SodiumGenerichashFile512MiB)->Unit(benchmark::kMillisecond)->Iterations(2);

// The reference: the b2sum command line.
void BM_B2sumFile512MiB(benchmark::State& state)
{
    const QString path = archive().file("archive");
    // Each pass also pays for starting the process, a cost the in-process hashes don't have.
    for (auto _ : state)
        runTool("b2sum", { path });
    state.SetBytesProcessed(state.iterations() * archiveSize);
}
BENCHMARK(BM_B2sumFile512MiB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MinisignVerify512MiB(benchmark::State& state)
{
    SignedArchive& made = archive();
    const auto key = Minisign::PublicKey::fromText(QString::fromUtf8([&] {
        QFile f(made.file("key.pub"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }()));
    const auto signature = Minisign::Signature::fromText(QString::fromUtf8([&] {
        QFile f(made.file("archive.minisig"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }()));
    // Both were parsed ahead of the loop, so verification alone is timed. If either is empty, the
    // skip keeps the loop from running and the optionals from being dereferenced.
    if (!key || !signature)
        state.SkipWithError("unreadable key or signature");
    for (auto _ : state)
        if (!Minisign::verifyFile(made.file("archive"), *signature, *key))
            state.SkipWithError("verification failed");
    state.SetBytesProcessed(state.iterations() * archiveSize);
}
BENCHMARK(BM_MinisignVerify512MiB)->Unit(benchmark::kMillisecond)->Iterations(2);

// The reference: minisign -V on the same file, signature and key.
void BM_MinisignCliVerify512MiB(benchmark::State& state)
{
    SignedArchive& made = archive();
    for (auto _ : state)
        runTool("minisign",
            { "-V", "-q", "-p", made.file("key.pub"), "-m", made.file("archive"), "-x", made.file("archive.minisig") });
    state.SetBytesProcessed(state.iterations() * archiveSize);
}
BENCHMARK(BM_MinisignCliVerify512MiB)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
