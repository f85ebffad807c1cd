// ctest-labels: remote-dnssd
#include "platform/dnssd/DnsSdAdvertiser.h"
#include "platform/dnssd/DnsSdBrowser.h"
#include "platform/dnssd/DnsSdResolver.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

const QString type = QStringLiteral("_tindrel._tcp");

TEST(AvahiConnectionTest, WithoutADaemonEveryRequestFailsWithAReason)
{
    test::TempDir dir;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.file(QStringLiteral("no-bus")).toUtf8());
    QString error;
    DnsSdAdvertiser advertiser;
    EXPECT_FALSE(advertiser.advertise(QStringLiteral("Studio"), type, 4000, &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    DnsSdBrowser browser;
    EXPECT_FALSE(browser.browse(type, &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    DnsSdResolver resolver;
    EXPECT_FALSE(resolver.resolve({ QStringLiteral("Studio"), type, QStringLiteral("local") }, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
