#pragma once

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <optional>

#include <signal.h>

namespace velmora::test {

// A PulseAudio server of the test's own whose default source is a pipe: what is written into
// the pipe is what a microphone hears. Private runtime and home folders, an anonymous socket
// in the test's folder, no autospawn; the server is stopped with the object.
class VirtualMicrophone {
public:
    ~VirtualMicrophone()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        resume();
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    // Starts the server and points this process's audio clients at it; the reason when it
    // cannot start.
    std::optional<QString> start()
    {
        QDir(m_folder.path()).mkpath(QStringLiteral("run"));
        QDir(m_folder.path()).mkpath(QStringLiteral("home"));
        QFile::setPermissions(m_folder.file(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString socket = m_folder.file(QStringLiteral("native"));
        writeAll(m_folder.file(QStringLiteral("server.pa")),
            QStringLiteral(
                "load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                "load-module module-pipe-source source_name=vmic file=%2 format=s16le rate=16000 channels=1\n"
                "set-default-source vmic\n"
                "load-module module-null-sink\n")
                .arg(socket, pipe())
                .toUtf8());
        writeAll(m_folder.file(QStringLiteral("client.conf")), "autospawn = no\n");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.file(QStringLiteral("run")));
        environment.insert(QStringLiteral("HOME"), m_folder.file(QStringLiteral("home")));
        environment.remove(QStringLiteral("PULSE_SERVER"));
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("pulseaudio"),
            { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("--system=false"), QStringLiteral("--use-pid-file=false"),
                QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"), QStringLiteral("-F"),
                m_folder.file(QStringLiteral("server.pa")) });
        if (!m_server.waitForStarted(10000))
            return QStringLiteral("pulseaudio could not be run: ") + m_server.errorString();

        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        qputenv("PULSE_CLIENTCONFIG", m_folder.file(QStringLiteral("client.conf")).toUtf8());
        // Ready once the pipe source is listed; a server that ends or never gets there failed.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (m_server.state() == QProcess::NotRunning)
                break;
            QProcess list;
            list.start(QStringLiteral("pactl"),
                { QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources") });
            if (list.waitForFinished(5000) && list.exitCode() == 0 && list.readAllStandardOutput().contains("vmic"))
                return std::nullopt;
            QThread::msleep(100);
        }
        return QStringLiteral("pulseaudio did not bring up the pipe source: ")
            + QString::fromUtf8(m_server.readAll()).trimmed();
    }

    QString pipe() const { return m_folder.file(QStringLiteral("mic.fifo")); }

    // Freezes the server (it answers nothing) until resume().
    void pause() { ::kill(pid_t(m_server.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_server.processId()), SIGCONT); }

    // Takes the pipe source away, as when the server drops a device, and brings it back; true
    // when the server did so.
    bool removeSource()
    {
        return pactl({ QStringLiteral("unload-module"), QStringLiteral("module-pipe-source") }).has_value();
    }
    bool restoreSource()
    {
        return pactl({ QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                   QStringLiteral("source_name=vmic"), QStringLiteral("file=") + pipe(), QStringLiteral("format=s16le"),
                   QStringLiteral("rate=16000"), QStringLiteral("channels=1") })
            && pactl({ QStringLiteral("set-default-source"), QStringLiteral("vmic") });
    }

private:
    // What pactl printed, trimmed; nothing when it failed.
    static std::optional<QString> pactl(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    TempDir m_folder;
    QProcess m_server;
};

} // namespace velmora::test
