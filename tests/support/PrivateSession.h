#pragma once

#include "support/TempDir.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace velmora::test {

// The environment of a child process kept away from the developer's session: no session bus,
// display or desktop, and HOME, the runtime folder (0700) and the XDG folders below `home`, so
// that a secret store library or keyring daemon writes only there.
QProcessEnvironment privateSessionEnvironment(const TempDir& home);

// Files below `folder`, hidden ones included, that hold `secret` as it is.
QStringList filesHolding(const QString& folder, const QByteArray& secret);

} // namespace velmora::test
