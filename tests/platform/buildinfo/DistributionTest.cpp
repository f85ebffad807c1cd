// ctest-labels: surfaces
#include "platform/buildinfo/Distribution.h"

#include "platform/buildinfo/BuildValues.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace velmora;

// Only the exact text "direct" makes a direct build; anything else, no value and values that are
// no text included, is a store build.
TEST(DistributionTest, OnlyTheExactTextDirectMakesADirectBuild)
{
    const struct {
        const char* what;
        QVariant value;
        Distribution expected;
    } cases[] = {
        { "direct", QStringLiteral("direct"), Distribution::Direct },
        { "no value", QVariant(), Distribution::AppStore },
        { "appstore", QStringLiteral("appstore"), Distribution::AppStore },
        { "other letter case", QStringLiteral("Direct"), Distribution::AppStore },
        { "a trailing blank", QStringLiteral("direct "), Distribution::AppStore },
        { "empty text", QString(), Distribution::AppStore },
        { "some other text", QStringLiteral("beta"), Distribution::AppStore },
        { "a number", QVariant(1), Distribution::AppStore },
        { "a boolean", QVariant(true), Distribution::AppStore },
        { "bytes, not text", QVariant(QByteArray("direct")), Distribution::AppStore },
    };
    for (const auto& c : cases)
        EXPECT_EQ(rawValue(distributionOf(c.value)), rawValue(c.expected)) << c.what;
    EXPECT_EQ(rawValue(Distribution::Direct), QStringLiteral("direct"));
    EXPECT_EQ(fromRawValue<Distribution>(u"appstore"), Distribution::AppStore);
}

// The build values are read on the first question only, also when many threads ask at once.
TEST(DistributionTest, TheBuildValuesAreReadOnce)
{
    std::atomic<int> reads = 0;
    std::atomic<int> directs = 0;
    QString askedFor;
    const DistributionReading reading([&](const QString& key) {
        ++reads;
        askedFor = key;
        return QVariant(QStringLiteral("direct"));
    });
    EXPECT_EQ(reads, 0) << "nothing is read before the first question";
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                directs += reading.value() == Distribution::Direct ? 1 : 0;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(directs, 800);
    EXPECT_EQ(askedFor, QStringLiteral("VelmoraDistribution"));
}

// The running build answers from its generated table; a key the build did not set has no value.
TEST(DistributionTest, TheRunningBuildReadsItsGeneratedTable)
{
    const QVariant configured = BuildValues::value(QString::fromLatin1(BuildValues::distributionKey));
    ASSERT_EQ(configured.typeId(), QMetaType::QString) << "the build writes its channel as text";
    EXPECT_EQ(currentDistribution(), distributionOf(configured));
    EXPECT_EQ(currentDistribution(), currentDistribution());
    EXPECT_FALSE(BuildValues::value(QStringLiteral("VelmoraNoSuchKey")).isValid());
}
