#pragma once

#include "support/TempDir.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

namespace velmora::test {

// Runs `program` to its end (5 s at most) and returns what it printed.
inline QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// An X property of a window as xprop prints it.
inline QString windowProperty(WId window, const char* name)
{
    return runTool(QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(window), QLatin1String(name) });
}

// The window named by an X property of the root window (0 when there is none).
inline WId rootWindowProperty(const char* name)
{
    const QString text = runTool(QStringLiteral("xprop"), { QStringLiteral("-root"), QLatin1String(name) });
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("# (0x[0-9a-f]+)")).match(text);
    return match.hasMatch() ? WId(match.captured(1).toULongLong(nullptr, 16)) : 0;
}

// An X server and a window manager of the test's own, stopped when the test ends.
class X11Session {
public:
    X11Session() = default;
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;
    ~X11Session()
    {
        stop(m_manager);
        stop(m_server);
    }

    // False, with the reason in failure(), when the server or the manager cannot start. Now and
    // then, with other tests starting servers of their own, the manager finds no display on a
    // server that has just said it accepts clients: the pair then starts afresh, three times at
    // most, and the last failure says whether the server had ended.
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
            return fail(QStringLiteral("Xvfb, openbox or xprop is not installed"));
        QString why;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOnce(xvfb, openbox, &why))
                return true;
            stop(m_manager);
            stop(m_server);
        }
        return fail(why);
    }

    QString failure() const { return m_failure; }
    QProcessEnvironment environment() const { return m_environment; }
    // The server's display, ":3".
    QString display() const { return m_display; }

private:
    bool startOnce(const QString& xvfb, const QString& openbox, QString* why)
    {
        // The server takes the first free display number and prints it once it accepts clients.
        m_server.start(xvfb,
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1728x1117x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        QByteArray number;
        if (!QTest::qWaitFor(
                [&] {
                    return number.append(m_server.readAllStandardOutput()).contains('\n')
                        || m_server.state() == QProcess::NotRunning;
                },
                10000)
            || !number.contains('\n')) {
            *why = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
            return false;
        }
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        // The manager's own settings and cache stay in the test's folder.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.file(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.file(QStringLiteral("cache")));
        m_environment = environment;
        m_manager.setProcessEnvironment(environment);
        m_manager.setProcessChannelMode(QProcess::MergedChannels);
        m_manager.start(openbox, { QStringLiteral("--sm-disable") });
        // An EWMH manager announces itself on the root window.
        qputenv("DISPLAY", m_display.toLocal8Bit());
        const bool managing = QTest::qWaitFor(
            [&] {
                return rootWindowProperty("_NET_SUPPORTING_WM_CHECK") != 0 || m_manager.state() == QProcess::NotRunning;
            },
            10000);
        qunsetenv("DISPLAY");
        if (managing && m_manager.state() != QProcess::NotRunning)
            return true;
        *why = QStringLiteral("openbox did not start on %1: ").arg(m_display)
            + QString::fromLocal8Bit(m_manager.readAll())
            + (m_server.state() == QProcess::NotRunning
                    ? QStringLiteral("; Xvfb had ended: ") + QString::fromLocal8Bit(m_server.readAllStandardError())
                    : QString());
        return false;
    }

    bool fail(QString why)
    {
        m_failure = std::move(why);
        return false;
    }

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    TempDir m_dir;
    QProcess m_server;
    QProcess m_manager;
    QString m_display;
    QProcessEnvironment m_environment;
    QString m_failure;
};

} // namespace velmora::test
