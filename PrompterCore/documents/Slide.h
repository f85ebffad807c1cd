#pragma once

#include "PrompterCore/documents/CameraLayout.h"
#include "PrompterCore/documents/SlideLayout.h"
#include "PrompterCore/documents/SlidePrompt.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace velmora {

// One slide of a talk: what the audience sees (layout, heading, points, body, picture) and what
// the speaker does (prompt). Built memberwise; only `camera` has a default (none: the talk's).
struct Slide {
    // The duration estimate's seconds for each keyword, and for a free slide.
    static constexpr double secondsPerKeyword = 20;
    static constexpr double secondsPerFreeSlide = 30;

    QUuid id;
    SlideLayout layout = SlideLayout::Title;
    QString heading;
    QStringList points;
    // Running text shown on the slide (a title slide's subtitle).
    QString body;
    // The file name of a picture in the talk's assets folder.
    std::optional<QString> image;
    SlidePrompt prompt;
    // The slide's own camera layout; none means the talk's.
    std::optional<CameraLayout> camera = std::nullopt;

    // The text of a script prompt; empty for keywords and free slides.
    QString spokenText() const;
    // Seconds: a script's word tokens at `wpm` (0 unless `wpm` is greater than 0), 20 per keyword,
    // 30 for a free slide.
    double estimatedDuration(double wpm) const;

    // {"id", "layout", "heading", "points", "body", "image" (when present), "prompt", "camera"
    // (when present)}.
    QJsonObject toJson() const;
    // Strict: every key but "image" and "camera" is required (those two may be missing or null);
    // a layout other than the six fails. Keys not listed are ignored.
    static Result<Slide> fromJson(const QJsonValue& value);

    friend bool operator==(const Slide&, const Slide&) = default;
};

size_t qHash(const Slide& slide, size_t seed = 0);

} // namespace velmora
