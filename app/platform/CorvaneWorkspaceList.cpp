/*
 * Reads and writes the workspace reply and picks out the workspaces worth offering. Each element
 * is converted by CorvaneWorkspace itself.
 */
#include "app/platform/CorvaneWorkspaceList.h"

#include "platform/json/JsonObjectReader.h"

#include <QJsonArray>

namespace velmora {

QList<CorvaneWorkspace> CorvaneWorkspaceList::usable() const
{
    QList<CorvaneWorkspace> kept;
    for (const CorvaneWorkspace& workspace : workspaces) {
        // Kept workspaces are copied in list order; when none has a capability the result is an
        // empty list, not an error.
        if (workspace.capabilities.any())
            kept.append(workspace);
    }
    return kept;
}

QJsonObject CorvaneWorkspaceList::toJson() const
{
    QJsonArray list;
    // Every workspace is written, including those usable() leaves out, so filtering never alters
    // the stored reply.
    for (const CorvaneWorkspace& workspace : workspaces)
        list.append(workspace.toJson());
    return { { QStringLiteral("version"), version }, { QStringLiteral("workspaces"), list } };
}

Result<CorvaneWorkspaceList> CorvaneWorkspaceList::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneWorkspaceList> {
        const auto version = fields.integer(QStringLiteral("version"));
        auto workspaces = fields.list(QStringLiteral("workspaces"), CorvaneWorkspace::fromJson);
        if (!fields.ok())
            return std::nullopt;
        return CorvaneWorkspaceList { *version, std::move(*workspaces) };
    });
}

} // namespace velmora
