#pragma once

#include <QSize>

struct AVBufferPool;
struct AVFrame;

namespace velmora {

// Pictures of one pixel format and size whose memory is reused: a picture given back (its frame
// freed) returns its buffer to the pool, so a long render does not map and fault in megabytes of
// fresh memory for every picture. Pictures may outlive the pool.
class FramePool {
public:
    FramePool(int pixelFormat, QSize size);
    ~FramePool();

    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // A new frame with a buffer of the pool; null when memory ran out.
    AVFrame* take();

private:
    int m_format;
    QSize m_size;
    AVBufferPool* m_pool = nullptr;
};

} // namespace velmora
