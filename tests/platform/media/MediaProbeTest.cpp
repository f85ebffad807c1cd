// ctest-labels: composer
#include "platform/media/MediaProbe.h"

#include "support/Ffmpeg.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Films in a take folder are read by name alone; a broken or hostile one must read as length 0
// and cost no more than a bounded probe.
TEST(MediaProbe, ReadsLengthAndUprightSizeAndGivesZeroForWhatIsNoFilm)
{
    TempDir dir;
    const QString stored = dir.file("stored.mov");
    const QString good = dir.file("good.mov");
    ASSERT_TRUE(runFfmpeg({ "-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=2", "-f", "lavfi", "-i", "sine=duration=2",
        "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", stored }));
    ASSERT_TRUE(runFfmpeg({ "-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90", good }));

    const QByteArray bytes = readAll(good);
    // The index of a QuickTime film follows its pictures: a cut-off recording has none.
    writeAll(dir.file("truncated.mov"), bytes.left(bytes.size() / 2));
    QByteArray noise(256 * 1024, Qt::Uninitialized);
    quint32 state = 2463534242u;
    for (char& byte : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state);
    }
    writeAll(dir.file("noise.mov"), noise);
    // Random bytes behind a plausible QuickTime box header.
    writeAll(dir.file("ftyp.mov"), bytes.left(32) + noise);
    writeAll(dir.file("empty.mov"), QByteArray());

    const MediaProbe::Info info = MediaProbe::probe(good, MediaProbe::Container::QuickTime);
    EXPECT_TRUE(info.readable);
    EXPECT_TRUE(info.hasAudio);
    ASSERT_TRUE(info.displayWidth && info.displayHeight);
    EXPECT_DOUBLE_EQ(std::abs(*info.displayWidth), 180);
    EXPECT_DOUBLE_EQ(std::abs(*info.displayHeight), 320);
    EXPECT_NEAR(MediaProbe::durationSeconds(good), 2.0, 0.05);

    for (const char* name : { "truncated.mov", "noise.mov", "ftyp.mov", "empty.mov", "missing.mov" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(MediaProbe::durationSeconds(dir.file(name)), 0.0);
        EXPECT_FALSE(MediaProbe::probe(dir.file(name), MediaProbe::Container::QuickTime).displayWidth);
    }
}

} // namespace
