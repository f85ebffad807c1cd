// ctest-labels: take
#include "app/studio/PortraitFormat.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

// A master's size and rate with the format expected from them: the size, the rate, then the left
// offset of the cut. An empty rate means it is not known.
struct PortraitCase {
    const char* name;
    QSize master;
    std::optional<double> framesPerSecond;
    PortraitFormat expected;
};

class PortraitFormatTest : public ::testing::TestWithParam<PortraitCase> { };

// The width is floor(H × 9 / 16) made even; the picture moves left by half of what is cut away;
// the rate is a whole number, at least 24.
TEST_P(PortraitFormatTest, CutsTheCentreAtAWholeEvenSizeAndRate)
{
    const PortraitCase& c = GetParam();
    EXPECT_EQ(PortraitFormat::of(c.master, c.framesPerSecond), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Masters, PortraitFormatTest,
    ::testing::Values(PortraitCase { "FullHD", { 1920, 1080 }, 30.0, { { 606, 1080 }, 30, 657 } },
        PortraitCase { "UltraHD", { 3840, 2160 }, 30.0, { { 1214, 2160 }, 30, 1313 } },
        PortraitCase { "OddWidthRoundedDown", { 480, 270 }, 30.0, { { 150, 270 }, 30, 165 } },
        PortraitCase { "NtscRate", { 1280, 720 }, 29.97, { { 404, 720 }, 30, 438 } },
        PortraitCase { "FilmRate", { 1280, 720 }, 23.976, { { 404, 720 }, 24, 438 } },
        PortraitCase { "SlowRate", { 1280, 720 }, 15.0, { { 404, 720 }, 24, 438 } },
        PortraitCase { "HalfRoundsUp", { 1280, 720 }, 47.5, { { 404, 720 }, 48, 438 } },
        PortraitCase { "UnknownRate", { 1280, 720 }, std::nullopt, { { 404, 720 }, 24, 438 } },
        PortraitCase {
            "RateNotANumber", { 1280, 720 }, std::numeric_limits<double>::quiet_NaN(), { { 404, 720 }, 24, 438 } }),
    [](const ::testing::TestParamInfo<PortraitCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace velmora
