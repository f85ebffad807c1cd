// ctest-labels: mcp-http
#include "app/ai/HTTPRequestReader.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;
using State = HTTPRequestReader::State;

namespace {

// Feeds the bytes in pieces of `step` bytes and gives the final state.
State feed(HTTPRequestReader& reader, const QByteArray& bytes, qsizetype step)
{
    // The last piece is cut to what is left: 12 bytes at a step of 5 go in as 5, 5 and 2. The step
    // has to be above zero, or the loop would not move on.
    for (qsizetype at = 0; at < bytes.size(); at += step)
        reader.append(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
    return reader.state();
}

TEST(HTTPRequestReaderTest, ReadsTheSameRequestHoweverTheBytesAreSplit)
{
    // The length is written "+7" for the seven bytes of {"a":1}. What follows them has to stay out
    // of the body, even though it ends in a blank line of its own.
    const QByteArray bytes = "POST   /mcp?x=1  HTTP/1.1\r\n"
                             "Host: 127.0.0.1:47326\r\n"
                             "X-Twice: first\r\n"
                             "no colon here\r\n"
                             "Authorization:\t Bearer abc \t\r\n"
                             "x-twice: second\r\n"
                             "Content-Length: +7\r\n"
                             "\r\n"
                             "{\"a\":1}trailing bytes\r\n\r\n";
    // A step of 1 splits each line ending between two appends, while the full size hands over
    // everything in one.
    for (const qsizetype step : { qsizetype(1), qsizetype(2), qsizetype(5), bytes.size() }) {
        SCOPED_TRACE(step);
        HTTPRequestReader reader;
        ASSERT_EQ(feed(reader, bytes, step), State::Complete);
        const HTTPRequest& request = reader.request();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.path, QStringLiteral("/mcp?x=1"));
        EXPECT_EQ(request.headers.value(QStringLiteral("host")), QStringLiteral("127.0.0.1:47326"));
        EXPECT_EQ(request.headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer abc"));
        EXPECT_EQ(request.headers.value(QStringLiteral("x-twice")), QStringLiteral("second"));
        // Host, x-twice, authorization and content-length: the second x-twice replaced the first,
        // and the line without a colon added nothing.
        EXPECT_EQ(request.headers.size(), 4);
        EXPECT_EQ(request.body, QByteArray("{\"a\":1}"));
    }
}

TEST(HTTPRequestReaderTest, HeadsThatCanNeverBeServedAndRequestsOver8MiB)
{
    const qsizetype limit = HTTPRequestReader::maxRequestBytes;
    const QByteArray head = "POST /mcp HTTP/1.1\r\nContent-Length: ";
    // A request of exactly `total` bytes: its body has seven digits of length at these sizes.
    const auto exactly = [&](qsizetype total) {
        // The head is 36 bytes, so a total of 8388608 leaves 8388608 - 36 - 4 - 7 = 8388561 for
        // the body: 4 for the "\r\n\r\n" that ends the head, 7 for the digits of the length
        // itself.
        const qsizetype body = total - head.size() - 4 - 7;
        const QByteArray bytes = head + QByteArray::number(body) + "\r\n\r\n" + QByteArray(body, ' ');
        EXPECT_EQ(bytes.size(), total);
        return bytes;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        State state;
    };
    // A length that can't be read counts as 0, so such a request is complete at its blank line; a
    // negative one can be read and is refused. An announced length is enough for TooLarge, before
    // the body arrives.
    const std::vector<Case> cases {
        { "no blank line yet", "POST /mcp HTTP/1.1\r\nHost: x\r\n", State::Reading },
        { "body still to come", head + "10\r\n\r\n{}", State::Reading },
        { "no Content-Length", "POST /mcp\r\n\r\n", State::Complete },
        { "Content-Length not a number", head + "abc\r\n\r\n{}", State::Complete },
        { "Content-Length past 64 bits", head + "99999999999999999999\r\n\r\n", State::Complete },
        { "negative Content-Length", head + "-5\r\n\r\n{}", State::Malformed },
        { "request line of one word", "POST\r\n\r\n", State::Malformed },
        { "head not UTF-8", "POST /mcp\xff HTTP/1.1\r\n\r\n", State::Malformed },
        { "exactly 8 MiB", exactly(limit), State::Complete },
        { "8 MiB and one byte", exactly(limit + 1), State::TooLarge },
        { "announced body past 8 MiB", head + QByteArray::number(limit) + "\r\n\r\n", State::TooLarge },
        { "8 MiB without a blank line", QByteArray(limit + 1, 'a'), State::TooLarge },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPRequestReader reader;
        // The two Reading cases also hold after the extra four bytes: one still has no blank line,
        // the other has 6 of its 10 body bytes.
        EXPECT_EQ(feed(reader, c.bytes, 256 * 1024), c.state);
        // Once decided, more bytes change nothing.
        EXPECT_EQ(reader.append("more"), c.state);
    }
}

TEST(HTTPRequestReaderTest, ContentLengthValues)
{
    struct Case {
        const char* value;
        qint64 length;
    };
    // Text that is not a plain decimal number gives 0, as does the first value past the signed
    // 64-bit range. A minus sign is kept, which lets the reader tell -5 from a missing length.
    const std::vector<Case> cases {
        { "0", 0 },
        { "42", 42 },
        { "+42", 42 },
        { "-5", -5 },
        { "-0", 0 },
        { "", 0 },
        { "+", 0 },
        { "4 2", 0 },
        { "0x10", 0 },
        { "1e3", 0 },
        { "9223372036854775807", 9223372036854775807 },
        { "9223372036854775808", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTTPRequestReader::contentLength(QString::fromLatin1(c.value)), c.length) << c.value;
}

} // namespace
