// ctest-labels: remote
#include "PrompterCore/remote/RemoteCommand.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace velmora;

TEST(RemoteCommandTest, RawValuesAreTheCaseNamesInOrder)
{
    QStringList rawValues;
    for (RemoteCommand command : allCases<RemoteCommand>()) {
        rawValues.append(rawValue(command));
        // Checks the way back as well, so the two conversions cannot drift apart.
        EXPECT_EQ(fromRawValue<RemoteCommand>(rawValues.last()), command);
    }
    EXPECT_EQ(rawValues.join(u' '), QStringLiteral("toggle restart back forward faster slower bigger smaller"));
}

TEST(RemoteCommandTest, OtherTextIsNoCommand)
{
    // Matching is exact: capitals, surrounding space, a line feed or a missing letter each make it
    // fail, so callers must trim a line first.
    for (const char* text : { "Toggle", "TOGGLE", "toggle now", " toggle", "toggle\n", "play", "", "toggl" })
        EXPECT_FALSE(fromRawValue<RemoteCommand>(QString::fromUtf8(text))) << text;
}
