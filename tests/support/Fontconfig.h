#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace velmora::test {

// The family fontconfig chooses for a pattern ("monospace", "serif", "sans-serif") on this
// machine: the oracle for which installed face a generic family resolves to.
inline QString fontconfigFamily(const QString& pattern)
{
    QProcess match;
    match.start(QStringLiteral("fc-match"), { QStringLiteral("-f"), QStringLiteral("%{family[0]}"), pattern });
    if (!match.waitForFinished(10000))
        return {};
    return QString::fromUtf8(match.readAllStandardOutput()).trimmed();
}

} // namespace velmora::test
