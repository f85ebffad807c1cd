#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora {

// Claude Desktop's configuration file, "claude_desktop_config.json", as far as Velmora enters
// itself in it: the member "velmora" of "mcpServers" starts the relay with the argument "mcp".
// The settings pane and the relay's "install" both go through the one merge below.
class ClaudeDesktopConfig {
public:
    static constexpr const char* fileName = "claude_desktop_config.json";

    // What happened to the file.
    enum class Outcome { Written, Unusable, Unwritable };

    // The file content with "mcpServers"."velmora" set to {"command": command, "args": ["mcp"]},
    // every other member kept, written pretty-printed with sorted keys. No content or an empty one
    // starts from an empty object; content that is not JSON, or whose top level is not an object,
    // gives none.
    static std::optional<QByteArray> adding(const QString& command, const std::optional<QByteArray>& existing);

    // Claude Desktop's folder on this computer: "Claude" in the XDG config folder
    // ($XDG_CONFIG_HOME when it is an absolute path, else ".config" in the home folder that the
    // user database records). None when neither gives a folder.
    static std::optional<QString> defaultFolder();

    // Enters `command` in the file of `folder`, replacing it atomically. A missing file is made; one
    // that exists but cannot be read or used is left as it is (Unusable).
    static Outcome update(const QString& folder, const QString& command);
};

} // namespace velmora
