#pragma once

#include "app/publishing/CorvaneResumeMetadata.h"

#include <QString>

#include <optional>

namespace velmora {

// Where the uploader keeps its resume records, one per request fingerprint. Never fails: a
// record that cannot be read counts as none.
class CorvaneResumeMetadataStore {
public:
    virtual ~CorvaneResumeMetadataStore() = default;

    virtual std::optional<CorvaneResumeMetadata> load(const QString& fingerprint) = 0;
    // Replaces any record stored under the same fingerprint.
    virtual void save(const CorvaneResumeMetadata& metadata) = 0;
    virtual void remove(const QString& fingerprint) = 0;
};

} // namespace velmora
