#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

// A display or window that a scene take can record, as the studio's picker lists it. Exactly one
// of the two numbers is present.
struct StudioScreenSource {
    // "display-" or "window-" followed by the system's number.
    QString id;
    // What the picker shows.
    QString label;
    std::optional<std::uint32_t> displayID;
    std::optional<std::uint32_t> windowID;

    friend bool operator==(const StudioScreenSource&, const StudioScreenSource&) = default;
};

} // namespace velmora
