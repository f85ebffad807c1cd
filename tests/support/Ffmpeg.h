#pragma once

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::test {

// The ffmpeg and ffprobe programs as fixture makers and as an independent reader of what our
// code wrote. Each call runs the program from an argument list with a time limit.

// Runs ffmpeg quietly with `arguments` (after "-v error -y"); true when it succeeded.
bool runFfmpeg(const QStringList& arguments);
// ffprobe's streams and format of `path` as JSON ("streams", "format").
QJsonObject ffprobe(const QString& path);
// The picture at `seconds` of the film at `path`, as ffmpeg decodes and shows it.
QImage frameAt(const QString& path, double seconds);
// The RMS level in dB of full scale of the sound of `path` from `fromSeconds` on, for
// `forSeconds` (to the end when negative), as ffmpeg's astats measures it; none when it cannot be
// read.
std::optional<double> soundLevel(const QString& path, double fromSeconds = 0, double forSeconds = -1);

} // namespace velmora::test
