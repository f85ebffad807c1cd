// ctest-labels: remote-dnssd
#include "platform/dnssd/DnsSdAdvertiser.h"
#include "platform/dnssd/DnsSdBrowser.h"
#include "platform/dnssd/DnsSdResolver.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Points the process at a bus socket that does not exist and checks that advertising, browsing and
// resolving each fail at once with an I/O failure and a reason.
const QString type = QStringLiteral("_tindrel._tcp");

TEST(AvahiConnectionTest, WithoutADaemonEveryRequestFailsWithAReason)
{
    test::TempDir dir;
    // Set before the three objects exist, since D-Bus reads the address once per process.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.file(QStringLiteral("no-bus")).toUtf8());
    DnsSdAdvertiser advertiser;
    DnsSdBrowser browser;
    DnsSdResolver resolver;
    const Result<void> requests[] = {
        advertiser.advertise(QStringLiteral("Studio"), type, 4000),
        browser.browse(type),
        resolver.resolve({ QStringLiteral("Studio"), type, QStringLiteral("local") }),
    };
    for (const Result<void>& request : requests) {
        // Fatal, because failure() below is meant for a failed result.
        ASSERT_FALSE(request);
        EXPECT_EQ(request.failure().kind, CommonFailure::Io);
        EXPECT_FALSE(request.detail().isEmpty());
    }
}

} // namespace
