#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// The commands of the remote control, the keyboard and the clicker. On the wire each is one
// line holding its raw value, the lower-case case name ("toggle", "faster", ...): rawValue()
// and fromRawValue<RemoteCommand>() (exactly the raw value, same case, nothing around it).
enum class RemoteCommand {
    Toggle, // start or pause playback
    Restart, // back to the start of the text
    Back, // back half a viewport
    Forward, // forward half a viewport
    Faster, // pace up by 10 words per minute
    Slower, // pace down by 10 words per minute
    Bigger, // text size up by 2 points
    Smaller, // text size down by 2 points
};

template<> struct CaseNames<RemoteCommand> {
    static const NamedCases<RemoteCommand, 8>& cases();
};

} // namespace velmora
