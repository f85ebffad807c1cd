#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>

namespace velmora {

class ThumbnailCache;

// A frame of a take's movie filling the view (scaled to fill, keeping its aspect ratio, the rest
// cut off) on the dark scene colour; the faint "film" symbol while there is none, which is also
// what a movie that gives no picture keeps. The frame is asked of the cache the first time the
// view is painted, so views scrolled out of sight decode nothing; a frame that arrives after the
// view went away is dropped.
class StudioThumbImage final : public QWidget {
    Q_OBJECT
public:
    // Drawn over the frame or the placeholder, inside the rounded clip.
    using Decoration = std::function<void(QPainter& painter, const QRectF& bounds)>;

    // `requestSize`: the largest frame asked for; `symbolSize`: the placeholder's size; the view
    // is clipped to a rounded rectangle of `cornerRadius`.
    StudioThumbImage(ThumbnailCache& cache, const QString& path, QSize requestSize, double symbolSize,
        double cornerRadius, QWidget* parent = nullptr);

    void setDecoration(Decoration decoration);

    QString path() const { return m_path; }
    // Shows another movie's frame.
    void setPath(const QString& path);
    // The frame shown; null while the placeholder is.
    const QImage& image() const { return m_image; }
    // The frame has been asked for.
    bool requested() const { return m_requested; }

signals:
    // The frame arrived and is shown.
    void imageShown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void request();

    ThumbnailCache& m_cache;
    QString m_path;
    QSize m_requestSize;
    double m_symbolSize;
    double m_cornerRadius;
    Decoration m_decoration;
    QImage m_image;
    bool m_requested = false;
    // Counts setPath() calls, so a frame of an earlier path is not shown.
    quint64 m_generation = 0;
};

} // namespace velmora
