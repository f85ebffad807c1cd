#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

namespace velmora {

// One reply of the course platform: its HTTP status, headers and the whole body.
struct CorvaneHTTPResponse {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (letter case ignored).
    std::optional<QByteArray> header(const QByteArray& name) const;
};

} // namespace velmora
