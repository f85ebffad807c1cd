#include "Ffmpeg.h"

#include <QJsonDocument>
#include <QProcess>

namespace velmora::test {

namespace {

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
    const QByteArray ppm = run(QStringLiteral("ffmpeg"),
        { "-v", "error", "-ss", QString::number(seconds), "-i", path, "-frames:v", "1", "-f", "image2pipe", "-c:v",
            "ppm", "-" },
        &ok);
    QImage image;
    if (ok)
        image.loadFromData(ppm, "PPM");
    return image;
}

} // namespace velmora::test
