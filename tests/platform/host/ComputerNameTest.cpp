// ctest-labels: surfaces
#include "platform/host/ComputerName.h"

#include "support/QtPrinters.h"

#include <QSysInfo>

#include <gtest/gtest.h>

using namespace velmora;

// The pretty host name where one is set, else the host name, else nothing.
TEST(ComputerNameTest, ThePrettyNameComesFirst)
{
    const struct {
        const char* what;
        // The raw text of the file, with the empty string standing in for a missing one. A name
        // that is empty or blank once unquoted counts as not set, so the host name is used; a
        // commented line or a longer key ending alike is ignored.
        QByteArray machineInfo;
        QString hostName;
        QString expected;
    } cases[] = {
        { "double quoted", "PRETTY_HOSTNAME=\"Annas bärbara\"\nCHASSIS=laptop\n", "anna-xps", "Annas bärbara" },
        { "single quoted", "CHASSIS=laptop\nPRETTY_HOSTNAME='Studio 2'\n", "studio", "Studio 2" },
        { "unquoted", "PRETTY_HOSTNAME=Kontoret", "kontor", "Kontoret" },
        { "escapes inside double quotes", R"(PRETTY_HOSTNAME="Eva's \"snabba\" dator")", "eva",
            R"(Eva's "snabba" dator)" },
        { "the last line counts", "PRETTY_HOSTNAME=Gammal\nPRETTY_HOSTNAME=Ny\n", "host", "Ny" },
        { "no pretty name", "CHASSIS=desktop\n# PRETTY_HOSTNAME=Bortkommenterad\n", "werk-7", "werk-7" },
        { "an empty pretty name", "PRETTY_HOSTNAME=\"\"\n", "werk-7", "werk-7" },
        { "a blank pretty name", "PRETTY_HOSTNAME=\"   \"\n", "werk-7", "werk-7" },
        { "no file", "", "werk-7", "werk-7" },
        { "a key that only ends alike", "X_PRETTY_HOSTNAME=Fel\n", "werk-7", "werk-7" },
        { "nothing at all", "", "", "" },
    };
    // Both inputs are passed in, so these rows do not depend on the machine running them.
    for (const auto& c : cases)
        EXPECT_EQ(ComputerName::from(c.machineInfo, c.hostName), c.expected) << c.what;
}

// The real name differs between machines, so only its presence can be checked.
TEST(ComputerNameTest, ThisComputerHasAName)
{
    // Every machine the tests run on has a host name, and so a name.
    ASSERT_FALSE(QSysInfo::machineHostName().isEmpty());
    // The host name asserted above is the fallback, so the result cannot be empty even without a
    // pretty name.
    EXPECT_FALSE(ComputerName::current().isEmpty());
}
