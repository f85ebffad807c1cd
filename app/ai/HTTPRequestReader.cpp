/*
 * Assembles one HTTP request from pieces of arbitrary size. append() collects bytes until the
 * blank line turns up, has readHead() decode the request line and headers, takes the body size
 * from contentLength() and then collects just that many more bytes. Once the state has left
 * Reading it stays as it is, and the body is filled in only on completion.
 */
#include "app/ai/HTTPRequestReader.h"

#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

constexpr QByteArrayView blankLine("\r\n\r\n");

} // namespace

HTTPRequestReader::State HTTPRequestReader::append(QByteArrayView bytes)
{
    if (m_state != State::Reading)
        return m_state;
    if (m_headEnd < 0) {
        m_buffer.append(bytes);
        const qsizetype found = m_buffer.indexOf(blankLine, m_scanFrom);
        if (found < 0) {
            // The blank line may straddle two pieces, so the next search starts three bytes before
            // the end: with 100 bytes buffered it resumes at 97.
            m_scanFrom = std::max<qsizetype>(0, m_buffer.size() - (blankLine.size() - 1));
            if (m_buffer.size() > maxRequestBytes)
                m_state = State::TooLarge;
            return m_state;
        }
        if (!readHead(QByteArrayView(m_buffer).first(found)))
            return m_state = State::Malformed;
        m_headEnd = found + blankLine.size();
        const qint64 length = contentLength(m_request.headers.value(QStringLiteral("content-length")));
        if (length < 0)
            return m_state = State::Malformed;
        // Subtracting avoids adding a length near the qint64 maximum to m_headEnd, which would
        // overflow. When the head alone passes the limit the right side is negative, so even a
        // length of 0 is too large.
        if (length > maxRequestBytes - m_headEnd)
            return m_state = State::TooLarge;
        m_total = m_headEnd + qsizetype(length);
        if (m_buffer.size() > m_total)
            m_buffer.truncate(m_total);
        else
            m_buffer.reserve(m_total);
    } else {
        m_buffer.append(bytes.first(std::min(bytes.size(), m_total - m_buffer.size())));
    }
    if (m_buffer.size() < m_total)
        return m_state;
    m_request.body = m_buffer.sliced(m_headEnd);
    m_buffer = QByteArray();
    return m_state = State::Complete;
}

bool HTTPRequestReader::readHead(QByteArrayView head)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(head);
    if (decoder.hasError())
        return false;
    const QList<QStringView> lines = QStringView(text).split(u"\r\n");
    // Two words are enough, as the HTTP version is not looked at.
    const QList<QStringView> requestLine = lines.first().split(u' ', Qt::SkipEmptyParts);
    if (requestLine.size() < 2)
        return false;
    m_request.method = requestLine[0].toString();
    m_request.path = requestLine[1].toString();
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        const qsizetype colon = line.indexOf(u':');
        // A line without a colon is skipped and does not make the head malformed.
        if (colon < 0)
            continue;
        QStringView value = line.sliced(colon + 1);
        while (!value.isEmpty() && isBlank(value.front()))
            value = value.sliced(1);
        while (!value.isEmpty() && isBlank(value.back()))
            value.chop(1);
        m_request.headers.insert(line.first(colon).toString().toLower(), value.toString());
    }
    return true;
}

qint64 HTTPRequestReader::contentLength(const QString& value)
{
    QStringView digits(value);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.sliced(1);
    }
    if (digits.isEmpty())
        return 0;
    quint64 magnitude = 0;
    // A negative value may reach one further, since the qint64 minimum has the magnitude 2^63.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        const quint64 digit = c.unicode() - u'0';
        // Tests magnitude * 10 + digit > limit without overflowing: for 9223372036854775808 the
        // last digit 8 meets 922337203685477580 > 922337203685477579, so the result is 0.
        if (magnitude > (limit - digit) / 10)
            return 0;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return qint64(magnitude);
    // Negating as unsigned also works for 2^63, which has no positive qint64 counterpart.
    return magnitude == 0 ? 0 : qint64(0 - magnitude);
}

} // namespace velmora
