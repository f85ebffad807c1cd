#pragma once

namespace velmora {

// Where a prompter's speech listening stands. Not stored.
enum class PrompterListeningState { Inactive, Preparing, Listening, Recovering, Failed };

} // namespace velmora
