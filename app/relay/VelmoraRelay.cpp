/*
 * Passes JSON-RPC lines from an input stream to the local server and writes the answers back, or
 * registers this program with the AI clients it finds. Both modes first go through ensureAccess(),
 * which blocks until the hand-over is settled and keeps the access in m_access for later messages.
 * runMcp() handles one message at a time: the next line is read only when the current one has been
 * answered or given up. Messages for people go to standard error, so they do not mix with the
 * protocol lines on the output.
 */
#include "app/relay/VelmoraRelay.h"

#include "app/relay/ClaudeDesktopConfig.h"
#include "app/relay/RelayPost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <string>

namespace velmora {

namespace {

void say(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

QString tr(const char* text)
{
    return QCoreApplication::translate("VelmoraRelay", text);
}

// Runs a program from an argument list with a time limit; true when it ended with 0.
bool run(const QString& program, const QStringList& arguments)
{
    // The child gets an empty standard input, so it can neither wait for typing nor take bytes
    // meant for the relay. Its errors show up on the relay's standard error, while its standard
    // output is captured here and not passed on.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Also false when the program could not be started. After 60 seconds it is killed, and the
    // second wait lets it end before the QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

VelmoraRelay::VelmoraRelay(Options options)
    : m_options(std::move(options))
{
}

bool VelmoraRelay::ensureAccess()
{
    // Access already held returns at once. A refusal is not remembered, so the next call asks
    // again.
    if (!m_access)
        m_access = RelayHandOver::request(m_options.handOver);
    return m_access.has_value();
}

std::optional<QByteArray> VelmoraRelay::errorFor(const QByteArray& message, const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(message);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject request = document.object();
    if (!request.contains(QStringLiteral("id")) || !request.contains(QStringLiteral("method")))
        return std::nullopt;
    // The id is copied as the JSON value it came as, so a number stays a number and a string a
    // string; the client matches the answer to its request by it.
    const QJsonObject answer { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
        { QStringLiteral("id"), request.value(QStringLiteral("id")) },
        { QStringLiteral("error"),
            QJsonObject { { QStringLiteral("code"), -32000 }, { QStringLiteral("message"), text } } } };
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

int VelmoraRelay::runMcp(std::istream& input, std::FILE* output)
{
    // One message, one line. The flush is needed because output to a pipe is buffered, and the
    // client would otherwise wait for an answer that is still held here.
    const auto write = [output](const QByteArray& line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), output);
        std::fputc('\n', output);
        std::fflush(output);
    };
    std::string read;
    while (std::getline(input, read)) {
        // Trimming drops the carriage return of a line that ended in CR LF, and a blank line is
        // passed over.
        const QByteArray message = QByteArray::fromStdString(read).trimmed();
        if (message.isEmpty())
            continue;
        if (!ensureAccess()) {
            const QString text = QStringLiteral("Velmora did not allow the connection. Open Velmora, allow it, "
                                                "and start the MCP server again.");
            if (const std::optional<QByteArray> error = errorFor(message, text))
                write(*error);
            say(tr("Velmora gav ingen åtkomst."));
            return 1;
        }
        std::optional<RelayPost::Response> response = RelayPost::send(*m_access, message, m_options.messageWaitMs);
        if (response && response->status == 401) {
            // The key was replaced: ask once more.
            m_access.reset();
            if (ensureAccess())
                response = RelayPost::send(*m_access, message, m_options.messageWaitMs);
        }
        if (!response) {
            if (const std::optional<QByteArray> error = errorFor(message,
                    QStringLiteral("Velmora could not be reached. Is it running with the AI link switched on?")))
                write(*error);
            continue;
        }
        if (response->status == 200) {
            // Parsed and written again in compact form, because a body spread over several lines
            // would break the rule of one message per line.
            const QJsonDocument answer = QJsonDocument::fromJson(response->body);
            if (!answer.isNull())
                write(answer.toJson(QJsonDocument::Compact));
            continue;
        }
        // The server took the message and has nothing to answer, as with a notification, so no
        // line is written.
        if (response->status == 202)
            continue;
        // Other statuses become a JSON-RPC error with at most the first 500 bytes of the body, so
        // a long error page does not fill the line.
        if (const std::optional<QByteArray> error = errorFor(message,
                QStringLiteral("Velmora refused the message (HTTP %1): %2")
                    .arg(response->status)
                    .arg(QString::fromUtf8(response->body.left(500)))))
            write(*error);
    }
    return 0;
}

int VelmoraRelay::runInstall()
{
    say(tr("Velmora frågar om lov …"));
    if (!ensureAccess()) {
        say(tr("Velmora gav ingen åtkomst. Inget har ändrats."));
        return 1;
    }
    bool failed = false;
    const QString claude = QStandardPaths::findExecutable(QStringLiteral("claude"));
    if (!claude.isEmpty()) {
        // A registration left from before (perhaps with another path) goes first.
        run(claude,
            { QStringLiteral("mcp"), QStringLiteral("remove"), QStringLiteral("--scope"), QStringLiteral("user"),
                QStringLiteral("velmora") });
        // Only the adding decides the outcome; the result of the removal above is dropped, so a
        // first installation does not fail for want of an old entry. What follows "--" is the
        // command the client is to start: this program with the argument "mcp".
        if (run(claude,
                { QStringLiteral("mcp"), QStringLiteral("add"), QStringLiteral("--scope"), QStringLiteral("user"),
                    QStringLiteral("velmora"), QStringLiteral("--"), m_options.relayPath, QStringLiteral("mcp") })) {
            say(tr("Velmora finns nu i Claude Code."));
        } else {
            say(tr("Claude Code kunde inte lägga till Velmora."));
            failed = true;
        }
    }
    const std::optional<QString> folder = ClaudeDesktopConfig::defaultFolder();
    // A missing folder is taken to mean that Claude Desktop is not installed; it is neither
    // created nor counted as a failure.
    if (folder && QFileInfo(*folder).isDir()) {
        switch (ClaudeDesktopConfig::update(*folder, m_options.relayPath)) {
        case ClaudeDesktopConfig::Outcome::Written:
            say(tr("Velmora finns nu i Claude Desktop. Starta om Claude Desktop."));
            break;
        case ClaudeDesktopConfig::Outcome::Unusable:
        case ClaudeDesktopConfig::Outcome::Unwritable:
            say(tr("Claude Desktops inställningsfil gick inte att läsa."));
            failed = true;
            break;
        }
    } else if (claude.isEmpty()) {
        // Reached only when neither client was found. It names the command for setting up another
        // client by hand, and the result is still 0.
        say(tr("Varken Claude Code eller Claude Desktop hittades. Andra AI-program: kommandot %1 med argumentet mcp.")
                .arg(m_options.relayPath));
    }
    return failed ? 1 : 0;
}

} // namespace velmora
