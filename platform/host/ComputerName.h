#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// The name people know this computer by, as the network services advertise it: the pretty host
// name the user chose (systemd's PRETTY_HOSTNAME in /etc/machine-info, "Annas bärbara") where one
// is set, else the host name; empty when the system gives neither.
class ComputerName {
public:
    static constexpr const char* machineInfoPath = "/etc/machine-info";

    // This computer's name, read anew on every call.
    static QString current();
    // The name from the text of a machine-info file and the host name.
    static QString from(const QByteArray& machineInfo, const QString& hostName);
    // PRETTY_HOSTNAME of a machine-info file (lines of KEY=VALUE, the value optionally quoted as in
    // a shell), trimmed; empty when it is not set.
    static QString prettyHostName(const QByteArray& machineInfo);
};

} // namespace velmora
