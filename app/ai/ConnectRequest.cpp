#include "app/ai/ConnectRequest.h"

#include <QUrlQuery>

namespace velmora {

namespace {

std::optional<QString> firstItem(const QUrlQuery& query, const QString& name)
{
    const QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    for (const auto& item : items) {
        if (item.first == name)
            return item.second;
    }
    return std::nullopt;
}

// Characters are counted as code points: "å" is one, also outside the basic plane.
bool isNonce(const QString& text)
{
    // UTF-16 length would count a character outside the basic plane twice.
    const QList<uint> characters = text.toUcs4();
    if (characters.size() < ConnectRequest::minimumNonceLength
        || characters.size() > ConnectRequest::maximumNonceLength)
        return false;
    for (const uint c : characters) {
        if (c != '-' && !QChar::isLetterOrNumber(char32_t(c)))
            return false;
    }
    return true;
}

// Missing and malformed ports both give nullopt. "+8080" loses its sign and gives 8080; "70000"
// passes the digit checks but exceeds 65535.
std::optional<quint16> portOf(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QStringView digits(*text);
    if (digits.startsWith(u'+'))
        digits = digits.sliced(1);
    // Five digits make at most 99999, so toInt cannot overflow.
    if (digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int value = digits.toInt();
    if (value > 65535)
        return std::nullopt;
    return quint16(value);
}

} // namespace

std::optional<ConnectRequest> ConnectRequest::read(const QUrl& url, bool needsPort)
{
    if (url.scheme() != QLatin1String("velmora") || url.host() != QLatin1String("ai-connect"))
        return std::nullopt;
    const QUrlQuery query(url);
    const std::optional<QString> nonce = firstItem(query, QStringLiteral("nonce"));
    if (!nonce || !isNonce(*nonce))
        return std::nullopt;
    const std::optional<quint16> port = portOf(firstItem(query, QStringLiteral("port")));
    // Without needsPort a malformed port does not reject the request, it is just left empty, and
    // the lower limit is not applied: port=80 is returned as 80.
    if (needsPort && (!port || *port < minimumPort))
        return std::nullopt;
    return ConnectRequest { *nonce, port };
}

} // namespace velmora
