/*
 * Gives each remote command the text that the client sends and the line server recognises.
 */
#include "PrompterCore/remote/RemoteCommand.h"

namespace velmora {

const NamedCases<RemoteCommand, 8>& CaseNames<RemoteCommand>::cases()
{
    // Built once, on the first call. Changing a text breaks remotes that still send the old one.
    static const NamedCases<RemoteCommand, 8> table("RemoteCommand",
        { {
            { RemoteCommand::Toggle, "toggle", nullptr },
            { RemoteCommand::Restart, "restart", nullptr },
            { RemoteCommand::Back, "back", nullptr },
            { RemoteCommand::Forward, "forward", nullptr },
            { RemoteCommand::Faster, "faster", nullptr },
            { RemoteCommand::Slower, "slower", nullptr },
            { RemoteCommand::Bigger, "bigger", nullptr },
            { RemoteCommand::Smaller, "smaller", nullptr },
        } });
    return table;
}

} // namespace velmora
