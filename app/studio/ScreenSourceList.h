#pragma once

#include "app/studio/StudioScreenSource.h"

#include "platform/screens/ShareableContent.h"

#include <QList>

#include <cstdint>
#include <optional>

namespace velmora {

// The studio's picker of what a scene take records, built from what the desktop offers: every
// display, then the windows large enough to be worth recording that belong to another program.
class ScreenSourceList final {
public:
    // The longest label, in user-perceived characters (device names are cut the same way).
    static constexpr qsizetype maximumLabelLength = 44;
    // A window is offered only when it is wider and taller than this.
    static constexpr int minimumWindowWidth = 400;
    static constexpr int minimumWindowHeight = 300;

    // Displays first ("Hela skärmen" for the first, "Skärm 2" and on for the others), then the
    // windows, each labelled "<program>: <title>" (the program's name twice for a window without
    // a title). Windows of `ownProcess` and windows of no known program are left out.
    static QList<StudioScreenSource> build(const ShareableContent& content, std::optional<std::int64_t> ownProcess);

    // The selection after the list changed: `selected` while it is still listed, else the first
    // source, else none.
    static std::optional<QString> repairedSelection(
        const QList<StudioScreenSource>& sources, const std::optional<QString>& selected);
};

} // namespace velmora
