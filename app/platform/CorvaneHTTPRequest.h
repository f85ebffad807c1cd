#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>
#include <utility>

namespace velmora {

// One request to the course platform as it leaves the client: method, address, headers in the
// order they were set (a name set twice keeps its last value) and an optional body.
struct CorvaneHTTPRequest {
    QByteArray method;
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;

    // Sets `name` to `value`, replacing a value set before under the same name (letter case
    // ignored).
    void setHeader(const QByteArray& name, const QByteArray& value);
    std::optional<QByteArray> header(const QByteArray& name) const;
};

} // namespace velmora
