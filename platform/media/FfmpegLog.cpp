/*
 * Replaces FFmpeg's process-wide log callback with forward(), which formats each accepted message
 * into a local buffer, cutting long ones, and writes it to lcMedia at debug level.
 */
#include "platform/media/FfmpegLog.h"

#include "platform/logging/Logging.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <mutex>

namespace velmora {

namespace {

void forward(void* context, int level, const char* format, va_list arguments)
{
    // FFmpeg's levels grow as messages matter less, so this drops everything milder than a
    // warning.
    if (level > AV_LOG_WARNING || !lcMedia().isDebugEnabled())
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
    qCDebug(lcMedia).noquote() << QString::fromUtf8(line).trimmed();
}

} // namespace

void FfmpegLog::install()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(forward); });
}

} // namespace velmora
