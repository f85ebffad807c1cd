#pragma once

#include "platform/foundation/Result.h"

#include <optional>

namespace velmora {

// The failure of a result, or nothing for a success: EXPECT_EQ(failureOf(r), std::nullopt).
template<typename T, typename K> std::optional<Failure<K>> failureOf(const Result<T, K>& result)
{
    if (result)
        return std::nullopt;
    return result.failure();
}

} // namespace velmora
