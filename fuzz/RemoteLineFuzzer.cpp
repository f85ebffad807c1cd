// A line received by the remote listener: a command only when the line, trimmed, is exactly its
// raw value.
#include "FuzzInput.h"

#include "PrompterCore/remote/RemoteLineServer.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray line = fuzz::bytes(data, size);
    const std::optional<RemoteCommand> command = RemoteLineServer::commandFromLine(line);
    if (command)
        fuzz::check(QString::fromUtf8(line).trimmed() == rawValue(*command), "a command is its raw value");
    return 0;
}
