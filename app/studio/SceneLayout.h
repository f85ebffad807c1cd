#pragma once

#include "PrompterCore/composition/SceneComposer.h"
#include "platform/foundation/NamedCases.h"

namespace velmora {

// What a studio take composes: the camera alone, or the camera beside (thirds) or over (pip) a
// recording of the screen. Every layout but cameraOnly records the screen too.
enum class SceneLayout { cameraOnly, thirds, pip };

template<> struct CaseNames<SceneLayout> {
    static const NamedCases<SceneLayout, 3>& cases();
};

// The composer's style for `layout`: the picture-in-picture in `pipCorner` at 0.28 of the width
// for pip, the thirds style otherwise (cameraOnly never records a screen to compose with).
SceneComposer::SceneStyle sceneStyle(SceneLayout layout, SceneComposer::PipCorner pipCorner);

} // namespace velmora
