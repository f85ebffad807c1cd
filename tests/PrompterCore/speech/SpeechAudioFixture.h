#pragma once

#include "PrompterCore/text/TokenizedScript.h"
#include "platform/audio/WavFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

// Synthetic speech for the real-recogniser test and benchmark: a fixture paragraph spoken by
// espeak-ng (American English, 150 words a minute) and brought to 16 kHz mono 16-bit by sox.
namespace velmora::test::speech {

inline QString fixturePath()
{
    return QStringLiteral(VELMORA_FIXTURES_DIR "/speech/lighthouse.txt");
}

inline QString paragraph()
{
    QFile file(fixturePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

inline bool run(const QString& program, const QStringList& arguments, QString* error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + process.errorString() + u' '
            + QString::fromUtf8(process.readAllStandardError());
        process.kill();
        return false;
    }
    return true;
}

// Runs sox in its repeatable mode: the dither it adds when it resamples to 16 bits is then the
// same noise on every run, so a recogniser hears the very same samples each time (otherwise
// the noise differs from run to run and so does, now and then, what is recognised).
inline bool sox(const QStringList& arguments, QString* error)
{
    return run(QStringLiteral("sox"), QStringList { QStringLiteral("-R") } + arguments, error);
}

// What espeak-ng's `voice` says at `wordsPerMinute`, given `text` (the text itself, or "-f" and
// a file), as 16 kHz speech; nothing, with `error` set, when a tool failed.
inline std::optional<QAudioBuffer> spoken(
    const QString& voice, int wordsPerMinute, const QStringList& text, QString* error)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("espeak.wav"));
    const QString out = dir.filePath(QStringLiteral("speech.wav"));
    if (!run(QStringLiteral("espeak-ng"),
            QStringList { QStringLiteral("-v"), voice, QStringLiteral("-s"), QString::number(wordsPerMinute),
                QStringLiteral("-w"), raw }
                + text,
            error)
        || !sox({ raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                    QStringLiteral("-b"), QStringLiteral("16"), out },
            error))
        return std::nullopt;
    return WavFile::read(out, error);
}

// The fixture paragraph as 16 kHz speech; nothing, with `error` set, when a tool failed.
inline std::optional<QAudioBuffer> spokenParagraph(QString* error)
{
    return spoken(QStringLiteral("en-us"), 150, { QStringLiteral("-f"), fixturePath() }, error);
}

inline QStringList normalizedWords(const QString& text)
{
    QStringList words;
    const TokenizedScript script(text);
    for (const ScriptToken& token : script.tokens())
        words.append(token.normalized);
    return words;
}

// Word error rate of `heard` against `reference`: word edits (substitutions, insertions,
// deletions) over the reference's length, both in normalised form.
inline double wordErrorRate(const QStringList& reference, const QStringList& heard)
{
    const QStringList ref = normalizedWords(reference.join(u' '));
    const QStringList hyp = normalizedWords(heard.join(u' '));
    std::vector<qsizetype> row(size_t(hyp.size() + 1));
    for (qsizetype j = 0; j <= hyp.size(); ++j)
        row[size_t(j)] = j;
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            const qsizetype above = row[size_t(j)];
            row[size_t(j)]
                = std::min({ above + 1, row[size_t(j - 1)] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return ref.isEmpty() ? 0.0 : double(row[size_t(hyp.size())]) / double(ref.size());
}

// The audio cut into buffers of `framesPerBuffer` frames (100 ms when 0), followed by about
// `silenceSeconds` of silence so that the last utterance ends.
inline std::vector<QAudioBuffer> chunks(const QAudioBuffer& audio, double silenceSeconds, qsizetype framesPerBuffer = 0)
{
    const QAudioFormat format = audio.format();
    const qsizetype frameBytes = format.bytesPerFrame();
    const qsizetype chunkBytes
        = (framesPerBuffer > 0 ? framesPerBuffer : qsizetype(format.sampleRate() / 10)) * frameBytes;
    const QByteArray data(audio.constData<char>(), audio.byteCount());
    std::vector<QAudioBuffer> out;
    for (qsizetype pos = 0; pos < data.size(); pos += chunkBytes)
        out.emplace_back(data.mid(pos, chunkBytes), format);
    const auto silentChunks
        = qsizetype(std::ceil(silenceSeconds * format.sampleRate() * frameBytes / double(chunkBytes)));
    for (qsizetype i = 0; i < silentChunks; ++i)
        out.emplace_back(QByteArray(chunkBytes, '\0'), format);
    return out;
}

} // namespace velmora::test::speech
