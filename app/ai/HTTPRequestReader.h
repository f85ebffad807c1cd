#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

namespace velmora {

// One HTTP/1.1 request as the MCP endpoint reads it.
struct HTTPRequest {
    QString method;
    QString path; // the request target as sent, query included
    QHash<QString, QString> headers; // names lower-cased; a later line replaces an earlier one
    QByteArray body;
};

// Reads one request from the bytes of a connection as they arrive. It remembers where the head
// ended and how much body it still awaits, so every byte is looked at a bounded number of times
// however the request is split. A request is refused as TooLarge when head and body together would
// pass maxRequestBytes, and as Malformed when its head can never be valid (not UTF-8, a request
// line of one word, a negative Content-Length). Bytes after the announced body are ignored.
class HTTPRequestReader {
public:
    static constexpr qsizetype maxRequestBytes = 8 * 1024 * 1024;

    enum class State { Reading, Complete, Malformed, TooLarge };

    // Takes the next bytes; once the state is not Reading, further bytes are ignored.
    State append(QByteArrayView bytes);
    State state() const { return m_state; }
    // The request, once Complete.
    const HTTPRequest& request() const { return m_request; }

    // The body length a Content-Length value announces: a decimal integer with an optional sign;
    // absent or not an integer that fits in 64 bits gives 0. Negative values are returned as such.
    static qint64 contentLength(const QString& value);

private:
    bool readHead(QByteArrayView head);

    QByteArray m_buffer;
    qsizetype m_scanFrom = 0; // where the search for the blank line goes on
    qsizetype m_headEnd = -1; // offset of the body once the head is read
    qsizetype m_total = 0; // head and body, once the head is read
    State m_state = State::Reading;
    HTTPRequest m_request;
};

} // namespace velmora
