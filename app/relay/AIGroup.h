#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The folder the AI link shares with its relay on this computer: "velmora" in the user's runtime
// folder ($XDG_RUNTIME_DIR), made owner-only (0700). The store build's socket "mcp.sock" lies in
// it.
class AIGroup {
public:
    static constexpr const char* folderName = "velmora";
    static constexpr const char* socketName = "mcp.sock";

    // The folder inside `runtimeDirectory`, made with mode 0700 when missing (a failure to make it
    // is left to whoever uses it); none without a runtime folder.
    static std::optional<QString> directory(const std::optional<QString>& runtimeDirectory);
    // The user's runtime folder from the environment; none when unset or empty.
    static std::optional<QString> runtimeDirectory();
};

} // namespace velmora
