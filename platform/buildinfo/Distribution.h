#pragma once

#include "platform/foundation/NamedCases.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <mutex>

namespace velmora {

// The channel a build is distributed through: the application store, or directly outside any
// store. A build setting, not a run-time choice; features of one channel alone ask
// currentDistribution(). Raw values "appstore" and "direct".
enum class Distribution { AppStore, Direct };

template<> struct CaseNames<Distribution> {
    static const NamedCases<Distribution, 2>& cases();
};

// The channel a build value names: Direct only for the text "direct", exactly (letter case and
// blanks count); no value, a value that is not a text, "appstore" or any other text is a store
// build.
Distribution distributionOf(const QVariant& value);

// Reads the channel from a table of build values on the first call of value() and answers every
// later call from that one reading. Safe to call from any thread.
class DistributionReading {
public:
    using Lookup = std::function<QVariant(const QString& key)>;

    explicit DistributionReading(Lookup lookup);

    Distribution value() const;

private:
    Lookup m_lookup;
    mutable std::once_flag m_once;
    mutable Distribution m_value = Distribution::AppStore;
};

// The channel of the running build, read from its build values once per process.
Distribution currentDistribution();

} // namespace velmora
