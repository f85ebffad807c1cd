/*
 * Turns a snapshot of displays and windows into the list a picker shows, and mends the selection
 * when that list has changed. Both functions are pure: the caller stores the list first and then
 * has the old selection checked against it.
 */
#include "app/studio/ScreenSourceList.h"

#include "app/studio/StudioModel.h"

#include "PrompterCore/text/TextUnits.h"

#include <algorithm>

namespace velmora {

QList<StudioScreenSource> ScreenSourceList::build(
    const ShareableContent& content, std::optional<std::int64_t> ownProcess)
{
    QList<StudioScreenSource> sources;
    for (qsizetype i = 0; i < content.displays.size(); ++i) {
        const ShareableContent::Display& display = content.displays[i];
        // The prefix keeps a display and a window with the same number apart, since a selection is
        // matched by this id alone.
        sources.append({ QStringLiteral("display-%1").arg(display.displayID),
            i == 0 ? StudioModel::tr("Hela skärmen") : StudioModel::tr("Skärm %1").arg(i + 1), display.displayID,
            std::nullopt });
    }
    for (const ShareableContent::Window& window : content.windows) {
        // The limits themselves are excluded: a window exactly 400 wide is left out.
        if (window.frame.width() <= minimumWindowWidth || window.frame.height() <= minimumWindowHeight)
            continue;
        if (!window.applicationName || window.applicationName->isEmpty())
            continue;
        if (ownProcess && window.processID == ownProcess)
            continue;
        const QString& program = *window.applicationName;
        // The label is cut as a whole, so a long program name leaves less room for the title.
        const QString label = program + QStringLiteral(": ") + (window.title.isEmpty() ? program : window.title);
        sources.append({ QStringLiteral("window-%1").arg(window.windowID),
            TextUnits::leftGraphemes(label, maximumLabelLength).toString(), std::nullopt, window.windowID });
    }
    return sources;
}

std::optional<QString> ScreenSourceList::repairedSelection(
    const QList<StudioScreenSource>& sources, const std::optional<QString>& selected)
{
    if (selected && std::any_of(sources.cbegin(), sources.cend(), [&](const StudioScreenSource& source) {
            return source.id == *selected;
        }))
        return selected;
    if (sources.isEmpty())
        return std::nullopt;
    return sources.first().id;
}

} // namespace velmora
