#include "PrompterCore/remote/RemoteCommand.h"

namespace velmora {

namespace {

constexpr std::array<RemoteCommand, 8> commands {
    RemoteCommand::Toggle,
    RemoteCommand::Restart,
    RemoteCommand::Back,
    RemoteCommand::Forward,
    RemoteCommand::Faster,
    RemoteCommand::Slower,
    RemoteCommand::Bigger,
    RemoteCommand::Smaller,
};

constexpr std::array<const char16_t*, 8> rawValues {
    u"toggle",
    u"restart",
    u"back",
    u"forward",
    u"faster",
    u"slower",
    u"bigger",
    u"smaller",
};

} // namespace

const std::array<RemoteCommand, 8>& allRemoteCommands()
{
    return commands;
}

QString remoteCommandRawValue(RemoteCommand command)
{
    return QString::fromUtf16(rawValues[std::size_t(command)]);
}

std::optional<RemoteCommand> remoteCommandFromRawValue(QStringView text)
{
    for (RemoteCommand command : commands) {
        if (text == QStringView(rawValues[std::size_t(command)]))
            return command;
    }
    return std::nullopt;
}

} // namespace velmora
