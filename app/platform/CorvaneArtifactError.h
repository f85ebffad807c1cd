#pragma once

#include "platform/foundation/Result.h"

#include <QString>

namespace velmora {

// Why a film could not be inspected. The first three describe themselves with the client's
// texts; FileSystem passes the system's own error on, and its text is the system's.
enum class CorvaneArtifactError {
    UnreadableFile, // not a local file, not a regular file, or not readable
    EmptyFile, // no size, or a size of 0
    UnsupportedContentType, // the name's extension is not .mp4, .mov or .webm
    FileSystem, // the file could not be examined, opened or read
};

using CorvaneArtifactFailure = Failure<CorvaneArtifactError>;

// The text of one of the first three kinds in `language`; empty for FileSystem, whose text is
// the system's.
QString describe(CorvaneArtifactError error, const QString& language);

} // namespace velmora
