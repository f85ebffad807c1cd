#pragma once

namespace velmora {

// Why a file did not become a script.
enum class ImportFailure {
    Inaccessible, // missing, not a regular file, or it cannot be opened
    Unsupported, // no text came out: an unknown or broken format, binary data, a blank text, too large
};

} // namespace velmora
