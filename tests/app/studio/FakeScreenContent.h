#pragma once

#include "platform/screens/ShareableContentSource.h"

namespace velmora::test {

// The desktop as the test sets it: the next answer is `answer`, given at once.
class FakeScreenContent final : public ShareableContentSource {
public:
    ScreenContentResult answer = ShareableContent {};
    int requests = 0;

    QCoro::Task<ScreenContentResult> shareableContent() override
    {
        ++requests;
        co_return answer;
    }
};

} // namespace velmora::test
