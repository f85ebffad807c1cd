/*
 * Runs an external converter on the file and collects its standard output in memory as the text.
 * One deadline covers both the start and the run, and one byte limit covers the output; crossing
 * either while it runs kills the process. Text is returned only after a normal exit with code 0,
 * so the output of a failed run is dropped.
 */
#include "app/import/LegacyDocImport.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

namespace velmora {

namespace {

Result<QString, ImportFailure> noText(const QString& why)
{
    return Result<QString, ImportFailure>::failure(ImportFailure::Unsupported, why);
}

// Waits without a limit after the kill, so that the process is gone before its QProcess is
// destroyed.
void stop(QProcess& process)
{
    process.kill();
    process.waitForFinished(-1);
}

} // namespace

Result<QString, ImportFailure> LegacyDocImport::text(const QString& path, const Converter& converter)
{
    QProcess process;
    process.setProgram(converter.program);
    // UTF-8 output, and each paragraph on one line (a width of 0) as the prompter wraps itself.
    process.setArguments({ QStringLiteral("-m"), QStringLiteral("UTF-8.txt"), QStringLiteral("-w"), QStringLiteral("0"),
        QFileInfo(path).absoluteFilePath() });
    process.setStandardInputFile(QProcess::nullDevice());
    // Its complaints about a file are of no use to the user, who sees the import alert.
    process.setStandardErrorFile(QProcess::nullDevice());
    const QDeadlineTimer deadline(converter.timeLimit);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return noText(converter.program + QStringLiteral(" could not start: ") + process.errorString());
    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            stop(process);
            return noText(converter.program + QStringLiteral(" did not finish in time"));
        }
        // Returns on output, exit or timeout, and the loop's checks then decide. It waits at least
        // 1 ms, as the deadline may pass after the check above.
        process.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        output += process.readAllStandardOutput();
        if (output.size() > converter.maxBytes) {
            stop(process);
            return noText(converter.program + QStringLiteral(" wrote more than %1 bytes").arg(converter.maxBytes));
        }
    }
    // Bytes that arrived together with the exit may still be unread, so the rest is drained and
    // the limit applied once more.
    output += process.readAllStandardOutput();
    if (output.size() > converter.maxBytes)
        return noText(converter.program + QStringLiteral(" wrote more than %1 bytes").arg(converter.maxBytes));
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return noText(converter.program + QStringLiteral(" failed with exit code %1").arg(process.exitCode()));
    return QString::fromUtf8(output);
}

} // namespace velmora
