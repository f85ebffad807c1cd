/*
 * Serves movie frames from a bounded cache and decodes missing ones on a small thread pool. A
 * request derives its key from the file as it is now, looks among the finished frames, then among
 * the decodings under way, and only then starts one. The coroutine waits for the worker and stores
 * the result.
 */
#include "app/studio/ThumbnailCache.h"

#include "platform/media/MediaEngine.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace velmora {

// The limit is in KiB like the costs, so 96 MiB becomes 98304. It is at least 1.
ThumbnailCache::ThumbnailCache(MediaEngine& media, qint64 maxBytes, QObject* parent)
    : QObject(parent)
    , m_media(media)
    , m_frames(qMax<qint64>(1, maxBytes / 1024))
{
    // Two decoders at a time: a screenful of cards fills quickly without taking every core.
    m_pool.setMaxThreadCount(2);
}

// The stop request comes first so that running decodings can end early. The wait is needed because
// workers use the engine through a raw pointer.
ThumbnailCache::~ThumbnailCache()
{
    m_stop.request_stop();
    m_pool.waitForDone();
}

std::optional<ThumbnailCache::Key> ThumbnailCache::keyOf(const QString& path, QSize maxSize)
{
    const QFileInfo file(path);
    if (!file.isFile())
        return std::nullopt;
    return Key { file.absoluteFilePath(), maxSize, file.lastModified().toUTC() };
}

std::optional<QImage> ThumbnailCache::cached(const QString& path, QSize maxSize) const
{
    const auto key = keyOf(path, maxSize);
    if (!key)
        return std::nullopt;
    // A lookup marks the frame as recently used, which changes the cache even in this const
    // method.
    if (const QImage* image = m_frames.object(*key))
        return *image;
    return std::nullopt;
}

QCoro::Task<std::optional<QImage>> ThumbnailCache::frame(QString path, QSize maxSize)
{
    const auto key = keyOf(path, maxSize);
    if (!key)
        co_return std::nullopt;
    if (const QImage* image = m_frames.object(*key))
        co_return *image;
    QFuture<std::optional<QImage>> decoding = m_decoding.value(*key);
    if (!decoding.isValid()) {
        ++m_decodes;
        MediaEngine* media = &m_media;
        const std::stop_token stop = m_stop.get_token();
        // The worker captures the engine, the token and the path, but not the cache itself.
        decoding = QtConcurrent::run(&m_pool, [media, stop, file = key->path, maxSize]() -> std::optional<QImage> {
            auto made = media->frameAt(file, frameSeconds, maxSize, stop);
            if (!made)
                return std::nullopt;
            return std::move(made).value();
        });
        // Registered before the coroutine suspends, so a second request for the same key joins
        // this decoding.
        m_decoding.insert(*key, decoding);
    }
    // The cache may be destroyed during the wait. After it, members are touched only if the guard
    // still holds; the image is returned either way.
    QPointer<ThumbnailCache> self(this);
    const std::optional<QImage> image = co_await decoding;
    if (!self)
        co_return image;
    m_decoding.remove(*key);
    // The cache owns the new copy. A 640 by 360 frame at 4 bytes a pixel costs 900. A failed
    // decoding is not stored, so a later request tries again.
    if (image)
        m_frames.insert(*key, new QImage(*image), qMax<qint64>(1, image->sizeInBytes() / 1024));
    co_return image;
}

} // namespace velmora
