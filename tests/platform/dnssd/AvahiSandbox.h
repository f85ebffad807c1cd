#pragma once

#include "support/TempDir.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace velmora::test {

// A private Avahi daemon for one test: a D-Bus system bus of its own on a socket in a temporary
// folder, and avahi-daemon in a network namespace of its own with only loopback up (so no
// multicast leaves the machine) and a mount namespace with a private /run (so a daemon of the
// machine, or of a test running beside this one, is never disturbed). This process's Avahi
// clients are pointed at the private bus; D-Bus reads that address once per process, so the
// sandbox must start before anything in the process talks to D-Bus (CTest runs every test in a
// process of its own). Both daemons are stopped and reaped on destruction.
class AvahiSandbox {
public:
    AvahiSandbox() = default;
    AvahiSandbox(const AvahiSandbox&) = delete;
    AvahiSandbox& operator=(const AvahiSandbox&) = delete;

    ~AvahiSandbox()
    {
        stop(m_avahi);
        stop(m_bus);
        if (m_pointedAtBus)
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // False, with the reason in failure(), when the namespace or a daemon cannot be started.
    bool start()
    {
        const QString dbusDaemon = findProgram(QStringLiteral("dbus-daemon"));
        const QString unshare = findProgram(QStringLiteral("unshare"));
        if (dbusDaemon.isEmpty() || unshare.isEmpty() || findProgram(QStringLiteral("avahi-daemon")).isEmpty()
            || findProgram(QStringLiteral("ip")).isEmpty())
            return fail(QStringLiteral("dbus-daemon, avahi-daemon, unshare or ip is not installed"));

        writeAll(m_dir.file(QStringLiteral("bus.conf")), busConfig(m_dir.file(QStringLiteral("bus"))));
        m_bus.setProcessChannelMode(QProcess::SeparateChannels);
        m_bus.start(dbusDaemon,
            { QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--config-file=") + m_dir.file(QStringLiteral("bus.conf")),
                QStringLiteral("--print-address=1") });
        // The address is printed once the bus accepts connections.
        if (!QTest::qWaitFor(
                [&] {
                    return m_busAddress.append(m_bus.readAllStandardOutput()).contains('\n')
                        || m_bus.state() == QProcess::NotRunning;
                },
                10000)
            || !m_busAddress.contains('\n'))
            return fail(
                QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(m_bus.readAllStandardError()));
        const QByteArray address = "unix:path=" + QFile::encodeName(m_dir.file(QStringLiteral("bus")));

        writeAll(m_dir.file(QStringLiteral("avahi.conf")), avahiConfig);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QString::fromLocal8Bit(address));
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
        m_environment = environment;
        m_avahi.setProcessEnvironment(environment);
        m_avahi.setProcessChannelMode(QProcess::MergedChannels);
        // unshare and sh both exec, so the process is avahi-daemon itself once it runs.
        m_avahi.start(unshare,
            { QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--"), QStringLiteral("sh"),
                QStringLiteral("-c"),
                QStringLiteral("ip link set lo up && mount -t tmpfs tmpfs /run"
                               " && mkdir /run/avahi-daemon"
                               " && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits"
                               " --file \"$1\""),
                QStringLiteral("sh"), m_dir.file(QStringLiteral("avahi.conf")) });
        QByteArray log;
        if (!QTest::qWaitFor(
                [&] {
                    return log.append(m_avahi.readAll()).contains("Server startup complete")
                        || m_avahi.state() == QProcess::NotRunning;
                },
                15000)
            || !log.contains("Server startup complete"))
            return fail(QStringLiteral("avahi-daemon did not start in a network namespace of its own: ")
                + QString::fromLocal8Bit(log.trimmed()));

        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        m_pointedAtBus = true;
        return true;
    }

    QString failure() const { return m_failure; }
    // The environment for Avahi's command-line tools.
    QProcessEnvironment environment() const { return m_environment; }

private:
    static constexpr const char* avahiConfig = "[server]\n"
                                               "host-name=velmora-test\n"
                                               "use-ipv4=yes\n"
                                               "use-ipv6=no\n"
                                               "allow-interfaces=lo\n"
                                               "enable-dbus=yes\n"
                                               "[wide-area]\n"
                                               "enable-wide-area=no\n"
                                               "[publish]\n"
                                               "publish-hinfo=no\n"
                                               "publish-workstation=no\n";

    static QByteArray busConfig(const QString& socket)
    {
        return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>system</type>\n"
               "  <listen>unix:path="
            + QFile::encodeName(socket)
            + "</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
              "  <policy context=\"default\">\n"
              "    <allow user=\"*\"/>\n"
              "    <allow own=\"*\"/>\n"
              "    <allow send_destination=\"*\"/>\n"
              "    <allow receive_sender=\"*\"/>\n"
              "  </policy>\n"
              "</busconfig>\n";
    }

    static QString findProgram(const QString& name)
    {
        const QString found = QStandardPaths::findExecutable(name);
        return found.isEmpty()
            ? QStandardPaths::findExecutable(name, { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") })
            : found;
    }

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    bool fail(const QString& reason)
    {
        m_failure = reason;
        return false;
    }

    TempDir m_dir;
    QProcess m_bus;
    QProcess m_avahi;
    QByteArray m_busAddress;
    QProcessEnvironment m_environment;
    QString m_failure;
    bool m_pointedAtBus = false;
};

} // namespace velmora::test
