#pragma once

#include "support/TempDir.h"
#include "support/X11Session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <signal.h>

namespace velmora::test {

// The built velmora program run on a test's own X server with a home folder of its own: data in
// home/data/Tindrel, settings in home/config/Corvane/Velmora.conf.
class VelmoraProcess {
public:
    explicit VelmoraProcess(const X11Session& x11)
        : m_display(x11.display())
    {
        QDir home(m_home.path());
        for (const char* folder : { "data/Tindrel", "config", "cache", "run" })
            home.mkpath(QLatin1String(folder));
        QFile::setPermissions(m_home.file(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment = x11.environment();
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.file(QStringLiteral("data")));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.file(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.file(QStringLiteral("cache")));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.file(QStringLiteral("run")));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(m_environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~VelmoraProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    static QString program() { return QDir::cleanPath(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/../app/velmora")); }

    QString dataFile(const QString& name) const { return m_home.file(QStringLiteral("data/Tindrel/") + name); }
    // The user defaults of the program, to seed before it starts.
    QString settingsFile() const { return m_home.file(QStringLiteral("config/Corvane/Velmora.conf")); }

    // Sets a variable of the program's environment; before start().
    void setEnvironment(const QString& name, const QString& value)
    {
        m_environment.insert(name, value);
        m_process.setProcessEnvironment(m_environment);
    }
    void start(const QStringList& arguments) { m_process.start(program(), arguments); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }

    // The program's top-level X windows that are mapped, by their names.
    QStringList windowNames() const
    {
        const QString tree = runTool(QStringLiteral("xwininfo"),
            { QStringLiteral("-display"), m_display, QStringLiteral("-root"), QStringLiteral("-tree") });
        QStringList names;
        static const QRegularExpression line(
            QStringLiteral("^\\s+0x[0-9a-f]+ \"([^\"]*)\": \\(\"velmora\""), QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(tree); it.hasNext();)
            names.append(it.next().captured(1));
        return names;
    }

    // Saves the whole screen as a PNG; false when it could not.
    bool screenshot(const QString& path) const
    {
        // On a loaded machine a grab now and then never finishes: it is stopped and tried again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            QFile::remove(path);
            QProcess grab;
            grab.start(QStringLiteral("ffmpeg"),
                { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                    QStringLiteral("x11grab"), QStringLiteral("-i"), m_display, QStringLiteral("-frames:v"),
                    QStringLiteral("1"), path });
            if (grab.waitForFinished(15000))
                return grab.exitCode() == 0 && QFile::exists(path);
            grab.kill();
            grab.waitForFinished(5000);
        }
        return false;
    }

    // Sends SIGTERM and waits for the end; true when the program ended by itself, with status 0.
    bool terminate(int waitMs)
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(waitMs))
            return false;
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    QString m_display;
    TempDir m_home;
    QProcessEnvironment m_environment;
    QProcess m_process;
};

} // namespace velmora::test
