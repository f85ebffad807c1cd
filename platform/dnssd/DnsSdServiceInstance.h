#pragma once

#include <QString>

namespace velmora {

// One advertised DNS-SD service: its instance name, its type ("_tindrel._tcp") and its domain.
struct DnsSdServiceInstance {
    QString name;
    QString type;
    QString domain;

    friend bool operator==(const DnsSdServiceInstance&, const DnsSdServiceInstance&) = default;
};

} // namespace velmora
