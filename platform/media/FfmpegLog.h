#pragma once

namespace velmora {

// FFmpeg's messages go to the "corvane.velmora.media" log category instead of the terminal:
// broken inputs are expected (their failures are reported as results) and the encoders'
// statistics are noise. Safe to call often; installs the handler once.
class FfmpegLog {
public:
    static void install();
};

} // namespace velmora
