/*
 * Drives the command-line ffmpeg and ffprobe as child processes, blocking the caller until each
 * ends or 120 seconds pass. Three of the functions share one runner that hands back standard
 * output, while the sound level starts its own process because astats reports on standard error. A
 * failed run comes back as false or an empty value, not as an exception.
 */
#include "Ffmpeg.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <limits>

namespace velmora::test {

namespace {

// `ok` turns false alike for a program that cannot start, a timeout, a crash and a non-zero exit
// code.
QByteArray run(const QString& program, const QStringList& arguments, bool* ok)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(120000);
    *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

} // namespace

bool runFfmpeg(const QStringList& arguments)
{
    bool ok = false;
    run(QStringLiteral("ffmpeg"), QStringList { "-v", "error", "-y" } + arguments, &ok);
    return ok;
}

QJsonObject ffprobe(const QString& path)
{
    bool ok = false;
    const QByteArray out
        = run(QStringLiteral("ffprobe"), { "-v", "error", "-show_streams", "-show_format", "-of", "json", path }, &ok);
    return ok ? QJsonDocument::fromJson(out).object() : QJsonObject();
}

QImage frameAt(const QString& path, double seconds)
{
    bool ok = false;
    // The one picture goes to standard output, so no temporary file is needed; when no picture
    // comes out, the image stays null.
    const QByteArray ppm = run(QStringLiteral("ffmpeg"),
        { "-v", "error", "-ss", QString::number(seconds), "-i", path, "-frames:v", "1", "-f", "image2pipe", "-c:v",
            "ppm", "-" },
        &ok);
    QImage image;
    if (ok)
        image.loadFromData(ppm, "PPM");
    return image;
}

std::optional<double> soundLevel(const QString& path, double fromSeconds, double forSeconds)
{
    // astats logs its figures at info level, so "error" would leave nothing to parse.
    QStringList arguments { "-v", "info", "-nostats", "-ss", QString::number(fromSeconds) };
    if (forSeconds >= 0)
        arguments << "-t" << QString::number(forSeconds);
    arguments << "-i" << path << "-vn"
              << "-af"
              << "astats"
              << "-f"
              << "null"
              << "-";
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return std::nullopt;
    const QString log = QString::fromUtf8(ffmpeg.readAllStandardError());
    // The overall figure comes after those of the channels.
    auto matches = QRegularExpression(QStringLiteral("RMS level dB: (-?[0-9.]+|-inf)")).globalMatch(log);
    std::optional<double> level;
    // Each match replaces the one before: figures of -20.0, -22.0 and then -20.9 give -20.9.
    // Silence gives negative infinity, which differs from no figure at all.
    while (matches.hasNext()) {
        const QString figure = matches.next().captured(1);
        level = figure == QLatin1String("-inf") ? -std::numeric_limits<double>::infinity() : figure.toDouble();
    }
    return level;
}

} // namespace velmora::test
