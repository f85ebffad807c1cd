#pragma once

namespace velmora {

// What a status dot shows of a prompter's following state.
enum class FollowSignal { Paused, Preparing, Following, OffScript, Recovering, Failed };

} // namespace velmora
