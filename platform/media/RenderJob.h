#pragma once

#include "platform/media/MediaInput.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

// How a new film is encoded: H.264 by libx264 with its preset always named (its default, medium,
// is too slow for these machines) and a constant quality, AAC sound, in a QuickTime movie.
struct EncoderSettings {
    QString x264Preset = QStringLiteral("veryfast");
    int x264Crf = 18;
    int audioBitRate = 160'000;
};

// One film to make from others: every picture of the output is painted on a canvas by `compose`
// from the current picture of each video input, and the sound of one input is carried over.
struct RenderJob {
    struct VideoInput {
        QString path;
        MediaContainer container = MediaContainer::QuickTime;
        // The size its upright pictures are handed to `compose` in; empty: as stored (upright).
        QSize size;
    };

    std::vector<VideoInput> videos;
    // The film whose first sound track the output carries (re-encoded); none: a silent film.
    std::optional<QString> audioFrom;
    MediaContainer audioContainer = MediaContainer::QuickTime;

    QSize renderSize { 1920, 1080 };
    int framesPerSecond = 30;
    // The output's length; pictures and sound are cut to it, and an input that ends earlier
    // holds its last picture.
    double durationSeconds = 0;
    // The finished film; written to a hidden temporary file beside it and renamed over it only
    // when everything succeeded.
    QString outputPath;
    EncoderSettings encoder;

    // Paints output picture at `seconds` on `canvas` (Format_RGB32, renderSize, holding the
    // previous picture) from `frames`, the inputs' pictures for that moment in the order of
    // `videos`. Called on a worker thread, one picture at a time.
    std::function<void(QImage& canvas, const std::vector<QImage>& frames, double seconds)> compose;
    // The fraction done, from 0 to 1; called on a worker thread.
    std::function<void(double fraction)> progress;
};

} // namespace velmora
