/*
 * Queues steps and the end on the stream's own event loop, which keeps their order and drops them
 * once the stream is destroyed.
 */
#include "app/publishing/CorvanePublishProgressStream.h"

namespace velmora {

void CorvanePublishProgressStream::deliver(const CorvanePublishProgress& progress)
{
    QMetaObject::invokeMethod(
        this, [this, progress] { emit progressed(progress); }, Qt::QueuedConnection);
}

void CorvanePublishProgressStream::close(const std::optional<CorvaneError>& error)
{
    QMetaObject::invokeMethod(
        this, [this, error] { finish(error); }, Qt::QueuedConnection);
}

} // namespace velmora
