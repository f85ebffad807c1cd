#pragma once

#include <QDateTime>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace velmora {

// One recorded movie of a studio, as the takes list shows it.
struct Take {
    // Made new whenever the take is listed; not stored on disk.
    QUuid id;
    // The movie file.
    QUrl url;
    // The subtitle file beside the movie, when there is one.
    std::optional<QUrl> srtURL;
    // Seconds; 0 when the movie's length cannot be read.
    double duration = 0;
    // When the file was made; distantPast() when that cannot be read.
    QDateTime date;

    // The date of a take whose file says nothing: the first day of year 1, UTC.
    static QDateTime distantPast();

    friend bool operator==(const Take&, const Take&) = default;
};

} // namespace velmora
