/*
 * Works out a display name for the computer from machine-info text, with the host name as
 * fallback. current() gathers both inputs from the system and passes them to from(), which takes
 * what prettyHostName() finds unless that is empty. The other functions depend on their arguments
 * alone.
 */
#include "platform/host/ComputerName.h"

#include <QFile>
#include <QList>
#include <QSysInfo>

namespace velmora {

namespace {

// A shell-style value: 'single quoted' as it is, "double quoted" with \" \\ \$ \` unescaped,
// unquoted as it stands.
QString unquoted(QByteArrayView value)
{
    // The size check matters for a lone quote character: it is both front and back, and slicing it
    // would ask for a negative length.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return QString::fromUtf8(value.sliced(1, value.size() - 2));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        const QByteArrayView inner = value.sliced(1, value.size() - 2);
        QByteArray text;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            // A backslash before any other character stays in the text, as does one at the very
            // end: a\$b becomes a$b, while a\nb is unchanged.
            if (inner[i] == '\\' && i + 1 < inner.size() && QByteArrayView("\"\\$`").contains(inner[i + 1]))
                ++i;
            text += inner[i];
        }
        return QString::fromUtf8(text);
    }
    return QString::fromUtf8(value);
}

} // namespace

QString ComputerName::prettyHostName(const QByteArray& machineInfo)
{
    static constexpr QByteArrayView key = "PRETTY_HOSTNAME=";
    QString found;
    for (const QByteArray& rawLine : machineInfo.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        // A later PRETTY_HOSTNAME= with no value clears an earlier name, so from() then uses the
        // host name.
        if (line.startsWith(key))
            found = unquoted(QByteArrayView(line).sliced(key.size())).trimmed(); // the last one counts
    }
    return found;
}

QString ComputerName::from(const QByteArray& machineInfo, const QString& hostName)
{
    const QString pretty = prettyHostName(machineInfo);
    return pretty.isEmpty() ? hostName.trimmed() : pretty;
}

QString ComputerName::current()
{
    QFile file(QString::fromLatin1(machineInfoPath));
    // A missing or unreadable file means no pretty name.
    const QByteArray machineInfo = file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
    return from(machineInfo, QSysInfo::machineHostName());
}

} // namespace velmora
