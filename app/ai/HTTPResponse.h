#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace velmora {

// The bytes of one HTTP/1.1 response of the MCP endpoint: status line, Content-Length,
// "Connection: close", the extra headers, a blank line and the body. The endpoint keeps no
// connection alive, so every response is the last on its connection.
class HTTPResponse {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    static QByteArray encode(int status, const QByteArray& body, const Headers& extra = {});
    // "Content-Type: application/json".
    static QPair<QByteArray, QByteArray> jsonContentType();
    static QByteArray reasonPhrase(int status);
};

} // namespace velmora
