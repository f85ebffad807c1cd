/*
 * Builds a whole response as one byte array, so the caller can send it with a single write.
 * encode() gets the status text from reasonPhrase(), and jsonContentType() supplies a ready pair
 * for its extra headers.
 */
#include "app/ai/HTTPResponse.h"

namespace velmora {

QByteArray HTTPResponse::encode(int status, const QByteArray& body, const Headers& extra)
{
    // The size counts bytes, not characters: a body holding just "å" in UTF-8 announces 2.
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : extra)
        response += name + ": " + value + "\r\n";
    response += "\r\n";
    response += body;
    return response;
}

QPair<QByteArray, QByteArray> HTTPResponse::jsonContentType()
{
    return { QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") };
}

QByteArray HTTPResponse::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "OK";
    }
}

} // namespace velmora
