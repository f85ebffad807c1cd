/*
 * Grabs pictures from an X display, blacks out the masked areas and hands each picture to a movie
 * writer, stamped with the seconds since reading began. start() opens the input first because the
 * writer takes its picture size from it, then launches the thread that runs read(). finish() ends
 * that thread before it completes the movie, so no picture is pushed into a writer that is
 * closing.
 */
#include "platform/capture/ScreenRecorder.h"

#include "platform/capture/CaptureInput.h"
#include "platform/capture/TakeWriter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <QFile>

#include <chrono>
#include <cstring>

namespace velmora {

namespace {

// Paints `rect` (picture pixels) black in a picture of one packed RGB plane; other layouts are
// left as they are (x11grab gives packed RGB).
void paintBlack(AVFrame* frame, QRect rect)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!descriptor || descriptor->nb_components < 3 || (descriptor->flags & AV_PIX_FMT_FLAG_PLANAR)
        || !(descriptor->flags & AV_PIX_FMT_FLAG_RGB))
        return;
    // The step between pixels, padding included (4 for BGR0, whose components fill 24 bits).
    const int bytesPerPixel = descriptor->comp[0].step;
    const QRect inside = rect.intersected(QRect(0, 0, frame->width, frame->height));
    if (inside.isEmpty() || bytesPerPixel <= 0)
        return;
    // At 4 bytes per pixel, a mask 100 pixels wide starting at x 10 clears 400 bytes from byte 40
    // of each row. Rows are stepped by linesize, which may include padding.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        std::memset(frame->data[0] + qsizetype(y) * frame->linesize[0] + qsizetype(inside.left()) * bytesPerPixel, 0,
            size_t(inside.width()) * size_t(bytesPerPixel));
}

} // namespace

CaptureResult<std::unique_ptr<ScreenRecorder>> ScreenRecorder::start(const QString& path, const Target& target,
    Masks masks, const QString& x264Preset, std::function<void(const CaptureFailure&)> ended)
{
    CaptureResult<std::unique_ptr<CaptureInput>> input
        = CaptureInput::openScreen(target.display, target.windowID, target.area, framesPerSecond);
    if (!input)
        return input.failure();
    const QSize size = (*input)->frameSize();
    // Without a picture there is nothing to size the movie by; x11grab gives one once opened.
    if (size.isEmpty())
        return captureFailure(CaptureError::DeviceUnavailable, QStringLiteral("the screen gives no picture"));
    CaptureResult<std::unique_ptr<TakeWriter>> writer
        = TakeWriter::create(path, TakeWriter::Format { size, framesPerSecond, false, x264Preset });
    if (!writer)
        return writer.failure();

    std::unique_ptr<ScreenRecorder> recorder(new ScreenRecorder);
    recorder->m_input = std::move(input).value();
    recorder->m_writer = std::move(writer).value();
    recorder->m_target = target;
    recorder->m_masks = std::move(masks);
    recorder->m_ended = std::move(ended);
    // Started last, since read() uses the fields set above. The raw pointer stays good because the
    // destructor joins the thread through finish().
    recorder->m_thread = std::thread([self = recorder.get()] { self->read(); });
    return recorder;
}

ScreenRecorder::~ScreenRecorder()
{
    finish();
}

void ScreenRecorder::read()
{
    const auto started = std::chrono::steady_clock::now();
    while (AVFrame* frame = m_input->next()) {
        // Masks come in desktop coordinates: with the area at (100, 50), a mask at (150, 80) is
        // painted at (50, 30).
        if (m_masks) {
            const QList<QRect> masks = m_masks();
            if (!masks.isEmpty() && av_frame_make_writable(frame) >= 0)
                for (const QRect& mask : masks)
                    paintBlack(frame, mask.translated(-m_target.area.topLeft()));
        }
        m_writer->pushVideo(frame, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    // Runs on the reading thread, so the callback must not call finish() or destroy the recorder:
    // the thread would join itself.
    if (!m_stopping && m_ended)
        m_ended(captureFailure(CaptureError::DeviceUnavailable, QStringLiteral("the screen stopped giving pictures")));
}

CaptureResult<void> ScreenRecorder::finish()
{
    if (m_result)
        return *m_result;
    // Set before the interrupt, so that read() takes the end of the pictures as asked for and does
    // not report it.
    m_stopping = true;
    m_input->interrupt();
    if (m_thread.joinable())
        m_thread.join();
    m_result = m_writer->finish();
    return *m_result;
}

} // namespace velmora
