#pragma once

namespace velmora {

// Where the floating prompter panel sits: a strip at the top of the screen by the camera, a large
// reading area, or the whole screen.
enum class PrompterWindowLayout { CameraStrip, Large, Fullscreen };

} // namespace velmora
