#pragma once

#include <QtGlobal>

namespace velmora {

// Where the follower stands: the last followed token, the end of that word in the script text,
// whether the speaker is off script, and the smoothed confidence.
struct FollowState {
    qsizetype tokenIndex = -1; // -1 before the first word
    qsizetype utf16Offset = 0; // 0 when tokenIndex is not a valid index
    bool isOffScript = false;
    double confidence = 1.0; // 0 ... 1

    static constexpr FollowState initial() { return FollowState {}; }
    bool operator==(const FollowState&) const = default;
};

} // namespace velmora
