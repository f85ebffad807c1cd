// ctest-labels: shell
#include "app/shell/LaunchFlags.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Feeds argument lists to LaunchFlags::parse and compares the flags and URLs it finds with the
// expected ones in each row. A flag counts when an argument equals it exactly, and autoplay also
// needs the overlay flag. The table test puts a program path in front of the arguments, because
// parse skips the first entry.
struct FlagCase {
    const char* name;
    QStringList arguments; // after the program's name
    bool overlay, autoplay, talks, studio, talkRecord;
    QStringList urls;
};

class LaunchFlagsTest : public testing::TestWithParam<FlagCase> { };

TEST_P(LaunchFlagsTest, ReadsWholeArgumentsOnly)
{
    const FlagCase& c = GetParam();
    const LaunchFlags flags = LaunchFlags::parse(QStringList { QStringLiteral("/usr/bin/velmora") } + c.arguments);
    EXPECT_EQ(flags.overlay, c.overlay);
    EXPECT_EQ(flags.autoplay, c.autoplay);
    EXPECT_EQ(flags.talks, c.talks);
    EXPECT_EQ(flags.studio, c.studio);
    EXPECT_EQ(flags.talkRecord, c.talkRecord);
    QStringList urls;
    for (const QUrl& url : flags.urls)
        urls.append(url.toString());
    EXPECT_EQ(urls, c.urls);
}

const QString o = QStringLiteral("--overlay");
const QString a = QStringLiteral("--autoplay");

// The overlay and autoplay flags work in either order. Of the five URL arguments two survive, in
// their order: a foreign scheme, upper case and the bare word are dropped, although QUrl itself
// would turn the upper-case scheme into lower case.
INSTANTIATE_TEST_SUITE_P(Arguments, LaunchFlagsTest,
    testing::Values(FlagCase { "none", {}, false, false, false, false, false, {} },
        FlagCase { "overlayAndAutoplay", { a, o }, true, true, false, false, false, {} },
        FlagCase { "autoplayAlone", { a }, false, false, false, false, false, {} },
        FlagCase { "partialFlags",
            { QStringLiteral("--overlay=1"), QStringLiteral("--Overlay"), QStringLiteral("-overlay"),
                QStringLiteral("--overlayx") },
            false, false, false, false, false, {} },
        FlagCase { "otherFlags",
            { QStringLiteral("--talks"), QStringLiteral("--studio"), QStringLiteral("--talk-record") }, false, false,
            true, true, true, {} },
        FlagCase { "urls",
            { QStringLiteral("velmora://ai-connect?code=1"), QStringLiteral("https://example.com/"),
                QStringLiteral("VELMORA://x"), QStringLiteral("velmora:callback"), QStringLiteral("velmora") },
            false, false, false, false, false,
            { QStringLiteral("velmora://ai-connect?code=1"), QStringLiteral("velmora:callback") } }),
    [](const testing::TestParamInfo<FlagCase>& row) { return std::string(row.param.name); });

TEST(LaunchFlagsProgramName, IsNeverReadAsAFlag)
{
    // The single entry stands in the program's place, so it is skipped even though it spells a
    // flag.
    EXPECT_FALSE(LaunchFlags::parse({ QStringLiteral("--overlay") }).overlay);
}

} // namespace
