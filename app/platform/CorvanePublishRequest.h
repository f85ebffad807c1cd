#pragma once

#include "app/platform/CorvaneDestinationSelection.h"
#include "app/platform/CorvaneSubtitles.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// One publication as the account hands it to the publisher: the film, where it goes, what is
// known of it and its subtitles.
struct CorvanePublishRequest {
    QString filePath;
    QUuid workspaceID;
    CorvaneDestinationSelection destination;
    std::optional<double> durationSeconds;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<CorvaneSubtitles> subtitles;
    bool autoTranscribe = false;
};

} // namespace velmora
