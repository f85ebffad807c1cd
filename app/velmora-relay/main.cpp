// velmora-relay: connects an MCP client on this computer with Velmora's AI link.
//   velmora-relay mcp       the MCP stdio transport (what MCP clients start)
//   velmora-relay install   asks Velmora for access and registers the relay with Claude
#include "app/relay/AIGroup.h"
#include "app/relay/VelmoraRelay.h"

#include "platform/buildinfo/Distribution.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <iostream>

using namespace velmora;

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString command = arguments.value(1);
    if (arguments.size() != 2 || (command != QLatin1String("mcp") && command != QLatin1String("install"))) {
        std::fputs("usage: velmora-relay mcp | install\n", stderr);
        return 2;
    }
    VelmoraRelay::Options options;
    options.relayPath = QCoreApplication::applicationFilePath();
    options.handOver.viaGroup = currentDistribution() == Distribution::AppStore;
    options.handOver.groupFolder = AIGroup::directory(AIGroup::runtimeDirectory()).value_or(QString());
    const QString folder = QCoreApplication::applicationDirPath();
    options.handOver.open = [folder](const QUrl& url) { return RelayHandOver::openWithApplication(url, folder); };
    VelmoraRelay relay(std::move(options));
    return command == QLatin1String("mcp") ? relay.runMcp(std::cin, stdout) : relay.runInstall();
}
