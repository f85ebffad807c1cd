/*
 * Works out which distribution this build is from a value looked up by key. The reading is made on
 * first use and kept, so later callers get the same answer without another lookup.
 */
#include "platform/buildinfo/Distribution.h"

#include "platform/buildinfo/BuildValues.h"

namespace velmora {

const NamedCases<Distribution, 2>& CaseNames<Distribution>::cases()
{
    static const NamedCases<Distribution, 2> table("Distribution",
        { {
            { Distribution::AppStore, "appstore", nullptr },
            { Distribution::Direct, "direct", nullptr },
        } });
    return table;
}

Distribution distributionOf(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return Distribution::AppStore;
    // Anything not read as Direct, unknown text included, falls back to AppStore.
    return fromRawValue<Distribution>(value.toString()) == Distribution::Direct ? Distribution::Direct
                                                                                : Distribution::AppStore;
}

DistributionReading::DistributionReading(Lookup lookup)
    : m_lookup(std::move(lookup))
{
}

Distribution DistributionReading::value() const
{
    // Threads arriving together wait for the one lookup, so m_value is set before it is read.
    std::call_once(
        m_once, [this] { m_value = distributionOf(m_lookup(QString::fromLatin1(BuildValues::distributionKey))); });
    return m_value;
}

Distribution currentDistribution()
{
    static const DistributionReading reading(&BuildValues::value);
    return reading.value();
}

} // namespace velmora
