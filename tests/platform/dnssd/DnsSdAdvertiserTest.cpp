// ctest-labels: remote-dnssd
#include "platform/dnssd/DnsSdAdvertiser.h"

#include "AvahiSandbox.h"
#include "support/MissingService.h"
#include "support/QtPrinters.h"
#include "support/Results.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

using namespace velmora;

namespace {

// Advertises two services under one name on a private Avahi daemon and checks the outcome from
// outside with avahi-browse. The sandbox must start first, as it sets the bus address that the
// advertisers connect through. The tool's output is parsed into name and port pairs, with unescape
// restoring names, and compared with what was advertised.
const QString type = QStringLiteral("_tindrel._tcp");

// avahi-browse writes a byte that is not plain in a name as a backslash and three decimal digits.
QString unescape(const QString& field)
{
    const QByteArray in = field.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Near the end of the input mid() returns fewer than three bytes, so the size check leaves
        // a trailing backslash as it is.
        const QByteArray digits = in.mid(i + 1, 3);
        if (in[i] == '\\' && digits.size() == 3 && std::all_of(digits.begin(), digits.end(), ::isdigit)) {
            out += char(digits.toInt());
            // Skips the digits; the loop's own step skips the backslash.
            i += 3;
        } else {
            out += in[i];
        }
    }
    // Decoded only once all bytes are in place, because one character can span several escapes:
    // \195\182 gives the two UTF-8 bytes of ö.
    return QString::fromUtf8(out);
}

// The resolved services that avahi-browse lists: name and port.
std::set<std::pair<QString, int>> browseWithAvahiTools(const test::AvahiSandbox& sandbox)
{
    QProcess browse;
    // Without this environment the tool would look for the daemon on the machine's own bus.
    browse.setProcessEnvironment(sandbox.environment());
    browse.start(QStringLiteral("avahi-browse"),
        { QStringLiteral("--resolve"), QStringLiteral("--terminate"), QStringLiteral("--parsable"), type });
    EXPECT_TRUE(browse.waitForFinished(20000)) << "avahi-browse did not finish";
    std::set<std::pair<QString, int>> found;
    for (const QByteArray& line : browse.readAllStandardOutput().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(u';');
        if (fields.size() >= 9 && fields[0] == u"=")
            found.emplace(unescape(fields[3]), fields[8].toInt());
    }
    return found;
}

TEST(DnsSdAdvertiserTest, AServiceIsFoundAndATakenNameIsReplaced)
{
    test::AvahiSandbox sandbox;
    if (!sandbox.start())
        VELMORA_SKIP_WITHOUT_SERVICE("no private Avahi daemon: " + sandbox.failure().toStdString());

    DnsSdAdvertiser first;
    // The spy is attached before advertising so that an early signal is not missed.
    QSignalSpy firstRegistered(&first, &DnsSdAdvertiser::registered);
    ASSERT_EQ(failureOf(first.advertise(QStringLiteral("Studio"), type, 40001)), std::nullopt);
    ASSERT_TRUE(firstRegistered.wait(10000));
    EXPECT_EQ(firstRegistered.at(0).at(0).toString(), QStringLiteral("Studio"));

    // The first advertiser stays alive to the end of the test and holds the name, which forces the
    // second to take another.
    DnsSdAdvertiser second;
    QSignalSpy secondRegistered(&second, &DnsSdAdvertiser::registered);
    ASSERT_EQ(failureOf(second.advertise(QStringLiteral("Studio"), type, 40002)), std::nullopt);
    ASSERT_TRUE(secondRegistered.wait(10000));
    EXPECT_EQ(second.name(), QStringLiteral("Studio #2"));
    EXPECT_TRUE(second.isRegistered());

    EXPECT_EQ(browseWithAvahiTools(sandbox),
        (std::set<std::pair<QString, int>> {
            { QStringLiteral("Studio"), 40001 }, { QStringLiteral("Studio #2"), 40002 } }));
}

} // namespace
