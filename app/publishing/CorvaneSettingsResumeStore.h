#pragma once

#include "app/publishing/CorvaneResumeMetadataStore.h"

namespace velmora {

class Clock;
class Settings;

// Resume records in the user defaults, as JSON text under
// "velmora.corvane.exportSession.v1.<fingerprint>". A record is good for eight days from its
// updatedAt; an older one is removed when it is next loaded. A value that is no record reads as
// none and stays until the next save for its fingerprint replaces it.
class CorvaneSettingsResumeStore final : public CorvaneResumeMetadataStore {
public:
    static constexpr qint64 maximumAgeSeconds = 691'200;

    CorvaneSettingsResumeStore(Settings& settings, const Clock& clock);

    std::optional<CorvaneResumeMetadata> load(const QString& fingerprint) override;
    void save(const CorvaneResumeMetadata& metadata) override;
    void remove(const QString& fingerprint) override;

    static QString keyFor(const QString& fingerprint);

private:
    Settings& m_settings;
    const Clock& m_clock;
};

} // namespace velmora
