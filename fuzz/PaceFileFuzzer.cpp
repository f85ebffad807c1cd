// pace.json: every pace that is read is a plausible one.
#include "FuzzInput.h"

#include "PrompterCore/pace/PaceProfile.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<QMap<QString, int>> paces = PaceProfile::decode(fuzz::bytes(data, size));
    if (!paces)
        return 0;
    for (const int pace : *paces)
        fuzz::check(pace >= PaceProfile::minimumWPM && pace <= PaceProfile::maximumWPM, "a read pace is plausible");
    return 0;
}
