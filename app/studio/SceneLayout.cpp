/*
 * Names the scene layouts and maps a layout to the composer's style. The table is built on the
 * first call and holds nullptr in the place where the recording formats have their labels.
 */
#include "app/studio/SceneLayout.h"

namespace velmora {

const NamedCases<SceneLayout, 3>& CaseNames<SceneLayout>::cases()
{
    static const NamedCases<SceneLayout, 3> table("SceneLayout",
        { { { SceneLayout::cameraOnly, "cameraOnly", nullptr }, { SceneLayout::thirds, "thirds", nullptr },
            { SceneLayout::pip, "pip", nullptr } } });
    return table;
}

SceneComposer::SceneStyle sceneStyle(SceneLayout layout, SceneComposer::PipCorner pipCorner)
{
    constexpr double pipWidthFraction = 0.28;
    return layout == SceneLayout::pip ? SceneComposer::SceneStyle::pip(pipCorner, pipWidthFraction)
                                      : SceneComposer::SceneStyle::thirds();
}

} // namespace velmora
