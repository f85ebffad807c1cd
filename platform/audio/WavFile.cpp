/*
 * Loads a whole WAVE file into memory and walks its chunks until it reaches the audio data. The
 * format chunk has to come first, since it decides how the data is cut and labelled; other chunks
 * are skipped. Each failure goes through one helper that fills in the optional error text and
 * returns nothing.
 */
#include "platform/audio/WavFile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace velmora {

namespace {

std::optional<QAudioBuffer> fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

std::optional<QAudioBuffer> WavFile::read(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, file.errorString());
    // Checked before reading, so an oversized file is never loaded.
    if (file.size() > maximumBytes)
        return fail(error, QStringLiteral("the file is too large"));
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return fail(error, QStringLiteral("not a WAVE file"));

    QAudioFormat format;
    bool haveFormat = false;
    qsizetype pos = 12;
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        const qsizetype size = qFromLittleEndian<quint32>(bytes.constData() + pos + 4);
        const qsizetype body = pos + 8;
        // A chunk may claim more than the file holds, as in a truncated recording; only the bytes
        // present are used.
        const qsizetype available = std::min(size, bytes.size() - body);
        if (id == "fmt " && available >= 16) {
            const char* f = bytes.constData() + body;
            quint16 tag = qFromLittleEndian<quint16>(f);
            const int channels = qFromLittleEndian<quint16>(f + 2);
            const int rate = int(qFromLittleEndian<quint32>(f + 4));
            const int bits = qFromLittleEndian<quint16>(f + 14);
            if (tag == 0xfffe && available >= 26)
                tag = qFromLittleEndian<quint16>(f + 24); // the sub-format of an extensible header
            format.setSampleRate(rate);
            format.setChannelCount(channels);
            if (tag == 1 && bits == 8)
                format.setSampleFormat(QAudioFormat::UInt8);
            else if (tag == 1 && bits == 16)
                format.setSampleFormat(QAudioFormat::Int16);
            else if (tag == 1 && bits == 32)
                format.setSampleFormat(QAudioFormat::Int32);
            else if (tag == 3 && bits == 32)
                format.setSampleFormat(QAudioFormat::Float);
            else
                return fail(error, QStringLiteral("unsupported sample format %1 with %2 bits").arg(tag).arg(bits));
            // A rate or channel count of 0 leaves this false, which also keeps the frame size used
            // as a divisor below from being 0.
            haveFormat = format.isValid();
        } else if (id == "data") {
            if (!haveFormat)
                return fail(error, QStringLiteral("audio data before its format"));
            const qsizetype frameBytes = format.bytesPerFrame();
            // Drops an incomplete last frame: with 4-byte frames, 1003 available bytes become
            // 1000.
            return QAudioBuffer(bytes.mid(body, available - available % frameBytes), format);
        }
        // Chunks are padded to an even length, so a size of 5 advances by 6. A size running past
        // the end simply ends the loop.
        pos = body + size + (size & 1);
    }
    return fail(error, QStringLiteral("no audio data"));
}

} // namespace velmora
