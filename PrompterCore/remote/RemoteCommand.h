#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace velmora {

// The commands of the remote control, the keyboard and the clicker. On the wire each is one
// line holding its raw value, the lower-case case name ("toggle", "faster", ...).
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

// Every command, in the order above.
const std::array<RemoteCommand, 8>& allRemoteCommands();

QString remoteCommandRawValue(RemoteCommand command);

// The command whose raw value is exactly `text` (same case, nothing around it), or nothing.
std::optional<RemoteCommand> remoteCommandFromRawValue(QStringView text);

} // namespace velmora
