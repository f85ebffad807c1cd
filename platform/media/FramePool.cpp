/*
 * Hands out frames whose pixels lie in one buffer from an FFmpeg buffer pool. The constructor
 * cannot report failure: a format or size without a valid byte count leaves m_pool null, and
 * take() then returns null each time. The caller owns the frame it gets.
 */
#include "platform/media/FramePool.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace velmora {

namespace {

// Row lengths are rounded up to a multiple of this, so one byte per pixel at width 1080 takes
// 1088. The buffer size and the plane layout must use the same value.
constexpr int alignment = 64;

} // namespace

FramePool::FramePool(int pixelFormat, QSize size)
    : m_format(pixelFormat)
    , m_size(size)
{
    const int bytes = av_image_get_buffer_size(AVPixelFormat(pixelFormat), size.width(), size.height(), alignment);
    if (bytes > 0)
        m_pool = av_buffer_pool_init(size_t(bytes), av_buffer_alloc);
}

FramePool::~FramePool()
{
    // Frees the pool once its last buffer has come back.
    av_buffer_pool_uninit(&m_pool);
}

AVFrame* FramePool::take()
{
    if (!m_pool)
        return nullptr;
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = m_format;
    frame->width = m_size.width();
    frame->height = m_size.height();
    frame->buf[0] = av_buffer_pool_get(m_pool);
    if (!frame->buf[0]
        || av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, AVPixelFormat(m_format),
               m_size.width(), m_size.height(), alignment)
            < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    return frame;
}

} // namespace velmora
