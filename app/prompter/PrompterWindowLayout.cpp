/*
 * Names the window layouts in two ways: a table, built on the first call, that pairs each with a
 * raw value and a label, and a switch that gives its symbol.
 */
#include "app/prompter/PrompterWindowLayout.h"

namespace velmora {

const NamedCases<PrompterWindowLayout, 3>& CaseNames<PrompterWindowLayout>::cases()
{
    static const NamedCases<PrompterWindowLayout, 3> table("PrompterWindowLayout",
        { {
            { PrompterWindowLayout::CameraStrip, "cameraStrip",
                QT_TRANSLATE_NOOP("PrompterWindowLayout", "Vid kameran") },
            { PrompterWindowLayout::Large, "large", QT_TRANSLATE_NOOP("PrompterWindowLayout", "Stor läsyta") },
            { PrompterWindowLayout::Fullscreen, "fullscreen", QT_TRANSLATE_NOOP("PrompterWindowLayout", "Helskärm") },
        } });
    return table;
}

QString symbolName(PrompterWindowLayout layout)
{
    switch (layout) {
    case PrompterWindowLayout::CameraStrip:
        return QStringLiteral("rectangle.topthird.inset.filled");
    case PrompterWindowLayout::Large:
        return QStringLiteral("rectangle.inset.filled");
    case PrompterWindowLayout::Fullscreen:
        return QStringLiteral("arrow.up.left.and.arrow.down.right");
    }
    // Reached only by a value outside the enum's three cases; the switch has no default, so
    // compilers can warn when a new case lacks a symbol.
    return {};
}

} // namespace velmora
