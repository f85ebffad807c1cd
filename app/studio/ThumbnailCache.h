#pragma once

#include <QCache>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

namespace velmora {

class MediaEngine;

// The frames that the take views show, decoded by the media engine on worker threads and kept by
// (file, size asked for, modification time): a file written again gets a new frame, and a view
// made again for the same take reuses the one already made. Several views asking for the same
// frame at once share one decoding. The cache holds a bounded number of bytes; the least recently
// used frames go first. Main thread only; the engine must outlive the cache.
class ThumbnailCache final : public QObject {
    Q_OBJECT
public:
    // Where in a take's movie its frame is taken, in seconds.
    static constexpr double frameSeconds = 0.3;

    explicit ThumbnailCache(MediaEngine& media, qint64 maxBytes = 96ll * 1024 * 1024, QObject* parent = nullptr);
    ~ThumbnailCache() override;

    // The frame of the movie at `path`, at most `maxSize`; none when the file is missing or gives
    // no picture (nothing is reported).
    QCoro::Task<std::optional<QImage>> frame(QString path, QSize maxSize);
    // The frame when it is made already; none otherwise (nothing is started).
    std::optional<QImage> cached(const QString& path, QSize maxSize) const;

    // How many frames have been decoded so far.
    int decodeCount() const { return m_decodes; }

private:
    struct Key {
        QString path;
        QSize size;
        QDateTime modified;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.path, key.size.width(), key.size.height(), key.modified.toMSecsSinceEpoch());
        }
    };
    static std::optional<Key> keyOf(const QString& path, QSize maxSize);

    MediaEngine& m_media;
    QThreadPool m_pool;
    std::stop_source m_stop;
    // Cost in KiB.
    mutable QCache<Key, QImage> m_frames;
    QHash<Key, QFuture<std::optional<QImage>>> m_decoding;
    int m_decodes = 0;
};

} // namespace velmora
