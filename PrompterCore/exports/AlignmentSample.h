#pragma once

#include <QtGlobal>

namespace velmora {

// Where the voice follower stood at one moment of a take: `time` seconds from the start of the
// take's movie, `tokenIndex` the index of the script token it had reached (negative: none yet).
struct AlignmentSample {
    double time = 0;
    qsizetype tokenIndex = -1;

    friend bool operator==(const AlignmentSample&, const AlignmentSample&) = default;
};

} // namespace velmora
