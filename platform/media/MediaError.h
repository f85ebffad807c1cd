#pragma once

#include "platform/foundation/Result.h"

#include <QString>

namespace velmora {

// Why reading, composing or writing a film failed.
enum class MediaError {
    Unreadable, // the file cannot be opened or read as a film
    NoVideoTrack, // the film has no picture
    Corrupt, // the film's picture or length cannot be used
    WriteFailed, // the new film could not be encoded or written
    Cancelled, // the work was stopped before it ended
};

using MediaFailure = Failure<MediaError>;
template<typename T> using MediaResult = Result<T, MediaError>;

// A failure of `kind` with its Swedish text and `detail` for the log.
MediaFailure mediaFailure(MediaError kind, const QString& detail);
// FFmpeg's text for one of its error codes, for log details.
QString ffmpegErrorText(int code);

} // namespace velmora
