#include "app/talks/SlideCanvas.h"

#include "PrompterCore/stores/TalkStore.h"
#include "app/talks/SlidePalette.h"
#include "app/theme/ThemeIcon.h"

#include <QCache>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace velmora {

namespace {

// How one text of a slide is set: face, colour, and how it gives way when it does not fit in its
// width. `lineLimit` 0 means as many lines as it takes; `minScale` is the smallest fraction of
// the size the text may shrink to before its lines are cut.
struct TextStyle {
    int size = 0;
    QFont::Weight weight = QFont::Normal;
    bool serif = false;
    bool italic = false;
    int lineLimit = 0;
    double minScale = 1.0;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// A text laid out in a column of a given width: wrapped at word boundaries (inside a word only when
// a word alone is wider), shrunk within its minimum scale until it fits its line limit, and then
// cut after the last allowed line with an ellipsis. An empty text still takes one line.
class FittedText {
public:
    FittedText(const QString& text, const TextStyle& style, double width)
        : m_width(width)
    {
        QString prepared = text;
        prepared.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
        prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
        prepared.replace(QLatin1Char('\r'), QChar::LineSeparator);
        m_option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_option.setAlignment(style.alignment);

        int pixels = style.size;
        if (style.lineLimit > 0 && style.minScale < 1.0 && lineCount(prepared, pixels, style) > style.lineLimit) {
            // The largest size that fits, or the smallest allowed when none does.
            int low = std::max(1, int(std::ceil(style.size * style.minScale - 1e-9)));
            int high = style.size - 1;
            pixels = low;
            while (low <= high) {
                const int middle = (low + high) / 2;
                if (lineCount(prepared, middle, style) <= style.lineLimit) {
                    pixels = middle;
                    low = middle + 1;
                } else {
                    high = middle - 1;
                }
            }
        }
        m_font = SlideCanvas::font(pixels, style.weight, style.serif, style.italic);
        m_layout = layOut(prepared, m_font);

        const int lines = m_layout->lineCount();
        m_shown = style.lineLimit > 0 ? std::min(lines, style.lineLimit) : lines;
        if (m_shown < lines) {
            const QTextLine last = m_layout->lineAt(m_shown - 1);
            QString rest = prepared.mid(last.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            m_cutLine = QFontMetricsF(m_font).elidedText(rest, Qt::ElideRight, width);
        }
        for (int i = 0; i < m_shown; ++i) {
            const QTextLine line = m_layout->lineAt(i);
            m_height = line.y() + line.height();
        }
        if (m_shown == 0) {
            const QFontMetricsF metrics(m_font);
            m_height = metrics.ascent() + metrics.descent();
        }
    }

    double height() const { return m_height; }
    double width() const { return m_width; }
    // From the top of the text to the baseline of its first line.
    double firstBaseline() const { return m_shown > 0 ? m_layout->lineAt(0).ascent() : QFontMetricsF(m_font).ascent(); }
    // The width of the longest line as set.
    double naturalWidth() const
    {
        double widest = 0;
        for (int i = 0; i < m_shown; ++i) {
            const bool cut = i == m_shown - 1 && !m_cutLine.isNull();
            widest = std::max(widest,
                cut ? QFontMetricsF(m_font).horizontalAdvance(m_cutLine) : m_layout->lineAt(i).naturalTextWidth());
        }
        return widest;
    }
    const QFont& font() const { return m_font; }

    void draw(QPainter& painter, const QPointF& topLeft, const QColor& color) const
    {
        painter.setPen(color);
        painter.setFont(m_font);
        for (int i = 0; i < m_shown; ++i) {
            const QTextLine line = m_layout->lineAt(i);
            if (i == m_shown - 1 && !m_cutLine.isNull()) {
                const QRectF box(topLeft.x(), topLeft.y() + line.y(), m_width, line.height());
                painter.drawText(box, int(m_option.alignment() | Qt::AlignTop) | Qt::TextSingleLine, m_cutLine);
            } else {
                line.draw(&painter, topLeft);
            }
        }
    }

private:
    std::unique_ptr<QTextLayout> layOut(const QString& text, const QFont& font) const
    {
        auto layout = std::make_unique<QTextLayout>(text, font);
        layout->setTextOption(m_option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        double y = 0;
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            line.setLineWidth(m_width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        return layout;
    }

    int lineCount(const QString& text, int pixels, const TextStyle& style) const
    {
        return layOut(text, SlideCanvas::font(pixels, style.weight, style.serif, style.italic))->lineCount();
    }

    double m_width;
    QTextOption m_option;
    QFont m_font;
    std::unique_ptr<QTextLayout> m_layout;
    int m_shown = 0;
    QString m_cutLine;
    double m_height = 0;
};

constexpr double canvasWidth = SlideCanvas::width;
constexpr double canvasHeight = SlideCanvas::height;
// The left edge of every column.
constexpr double columnLeft = 150;
// The placeholder's "photo" symbol: the square it is drawn in.
constexpr double symbolSide = 200;

// The theme's accent bar, 96 x 10, with its top-left corner at `topLeft`.
void paintAccentBar(QPainter& painter, const QPointF& topLeft, const QColor& accent)
{
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(topLeft, QSizeF(96, 10)), 5, 5);
    painter.fillPath(capsule, accent);
}

// The width of a column of at most `maxWidth` between 150 of padding on both sides.
double columnWidth(double maxWidth)
{
    return std::min(maxWidth, canvasWidth - 2 * columnLeft);
}

// The top of a block `height` high centred on the canvas.
double centredTop(double height)
{
    return (canvasHeight - height) / 2;
}

// A symbol drawn sharp at the painter's current scale.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& square, const QColor& color)
{
    const QTransform transform = painter.deviceTransform();
    const double scale = std::hypot(transform.m11(), transform.m12());
    const int pixels = std::clamp(int(std::ceil(square.width() * scale)), 1, 4096);
    const QImage symbol = ThemeIcon::image(name, pixels, color);
    if (!symbol.isNull())
        painter.drawImage(square, symbol);
}

// Decoded slide pictures by file, modification time and size: a slide is painted again for every
// frame of a thumbnail, the stage and the film, and the file does not change between them.
class PictureCache {
public:
    QImage find(const QString& key)
    {
        QMutexLocker lock(&m_mutex);
        const QImage* image = m_images.object(key);
        return image ? *image : QImage();
    }
    void insert(const QString& key, const QImage& image)
    {
        QMutexLocker lock(&m_mutex);
        m_images.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    }

private:
    QMutex m_mutex;
    // Kilobytes: room for a couple of full-size photographs.
    QCache<QString, QImage> m_images { 128 * 1024 };
};

PictureCache& pictureCache()
{
    static PictureCache cache;
    return cache;
}

} // namespace

SlideCanvas::SlideCanvas(Slide slide, SlideTheme theme, std::optional<QString> assets)
    : m_slide(std::move(slide))
    , m_theme(theme)
    , m_assets(std::move(assets))
{
}

QRectF SlideCanvas::slideRect(const QRectF& space)
{
    if (!(space.width() > 0) || !(space.height() > 0))
        return {};
    const double scale = std::min(space.width() / width, space.height() / height);
    const QSizeF size(width * scale, height * scale);
    return QRectF(space.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QFont SlideCanvas::font(int pixelSize, QFont::Weight weight, bool serif, bool italic)
{
    QFont font(serif ? QStringLiteral("DejaVu Serif") : QStringLiteral("DejaVu Sans"));
    font.setStyleHint(serif ? QFont::Serif : QFont::SansSerif);
    font.setPixelSize(std::max(1, pixelSize));
    font.setWeight(weight);
    font.setItalic(italic);
    font.setStretch(QFont::Unstretched);
    // Laid out in canvas units and drawn at any scale: the line breaks must not depend on it.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void SlideCanvas::paint(QPainter& painter, const QRectF& space) const
{
    QRectF rect = slideRect(space);
    if (rect.isEmpty())
        return;
    // Whole units at the corner keep the slide's edges sharp.
    rect.moveTopLeft(QPointF(std::round(rect.left()), std::round(rect.top())));
    const double scale = rect.width() / width;

    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.translate(rect.topLeft());
    painter.scale(scale, scale);
    paintCanvas(painter);
    painter.restore();
}

QImage SlideCanvas::image(QSize size) const
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

std::optional<QString> SlideCanvas::imageFile(const Slide& slide, const std::optional<QString>& assets)
{
    if (!slide.image || !assets || assets->isEmpty() || !TalkStore::isPlainFileName(*slide.image))
        return std::nullopt;
    const QFileInfo file(QDir(*assets).filePath(*slide.image));
    // Only a regular file: a pipe or a device would block or never end.
    if (!file.isFile())
        return std::nullopt;
    // A link may not lead out of the folder.
    const QString folder = QFileInfo(*assets).canonicalFilePath();
    const QString target = file.canonicalFilePath();
    if (folder.isEmpty() || !target.startsWith(folder + QLatin1Char('/')))
        return std::nullopt;
    return target;
}

QImage SlideCanvas::loadImage(const Slide& slide, const std::optional<QString>& assets)
{
    const std::optional<QString> path = imageFile(slide, assets);
    if (!path)
        return {};
    const QFileInfo info(*path);
    const QString key
        = QStringLiteral("%1\n%2\n%3").arg(*path).arg(info.lastModified().toMSecsSinceEpoch()).arg(info.size());
    if (QImage cached = pictureCache().find(key); !cached.isNull())
        return cached;

    QImageReader reader(*path);
    reader.setAllocationLimit(imageAllocationLimitMB);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() * 4 > qint64(imageAllocationLimitMB) << 20)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    pictureCache().insert(key, image);
    return image;
}

void SlideCanvas::paintCanvas(QPainter& painter) const
{
    const SlidePalette palette = SlidePalette::of(m_theme);
    painter.fillRect(QRectF(0, 0, canvasWidth, canvasHeight), palette.background);

    switch (m_slide.layout) {
    case SlideLayout::Title: {
        const double column = columnWidth(1360);
        const FittedText heading(m_slide.heading, { 124, QFont::DemiBold, true, false, 3, 0.5 }, column);
        std::optional<FittedText> subtitle;
        if (!m_slide.body.isEmpty())
            subtitle.emplace(m_slide.body, TextStyle { 56, QFont::Normal, false, false, 3 }, column);
        const double spacing = 36;
        double y = centredTop(10 + spacing + heading.height() + (subtitle ? spacing + subtitle->height() : 0));
        paintAccentBar(painter, QPointF(columnLeft, y), palette.accent);
        y += 10 + spacing;
        heading.draw(painter, QPointF(columnLeft, y), palette.text);
        if (subtitle)
            subtitle->draw(painter, QPointF(columnLeft, y + heading.height() + spacing), palette.secondaryText);
        break;
    }
    case SlideLayout::Bullets: {
        const double column = 1300;
        double y = 130;
        const FittedText heading(m_slide.heading, { 88, QFont::DemiBold, true, false, 2, 0.6 }, column);
        heading.draw(painter, QPointF(columnLeft, y), palette.text);
        y += heading.height() + 64;
        const double dot = 22;
        const double gap = 32;
        for (int i = 0; i < m_slide.points.size(); ++i) {
            if (i > 0)
                y += 36;
            const FittedText point(m_slide.points[i], { 60, QFont::Normal, false, false, 2, 0.6 }, column - dot - gap);
            // The dot sits on the first line: its bottom 2 below that line's baseline.
            const double dotTop = y + point.firstBaseline() + 2 - dot;
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.accent);
            painter.drawEllipse(QRectF(columnLeft, dotTop, dot, dot));
            painter.setBrush(Qt::NoBrush);
            point.draw(painter, QPointF(columnLeft + dot + gap, y), palette.text);
            y += point.height();
        }
        break;
    }
    case SlideLayout::Quote: {
        const double column = columnWidth(1400);
        const double spacing = 40;
        // The mark's box is 150 high; the larger glyph hangs out of it.
        const double markBox = 150;
        const FittedText mark(tr("“"), { 260, QFont::Bold, true }, column);
        const FittedText quote(m_slide.body, { 84, QFont::Normal, true, true, 5, 0.5 }, column);
        std::optional<FittedText> attribution;
        if (!m_slide.heading.isEmpty())
            attribution.emplace(tr("— %1").arg(m_slide.heading), TextStyle { 48 }, column);
        double y = centredTop(markBox + spacing + quote.height() + (attribution ? spacing + attribution->height() : 0));
        mark.draw(painter, QPointF(columnLeft, y), palette.accent);
        y += markBox + spacing;
        quote.draw(painter, QPointF(columnLeft, y), palette.text);
        if (attribution)
            attribution->draw(painter, QPointF(columnLeft, y + quote.height() + spacing), palette.secondaryText);
        break;
    }
    case SlideLayout::Image: {
        const QImage picture = loadImage(m_slide, m_assets);
        if (!picture.isNull()) {
            // Fills the canvas with its shape kept, centred; the canvas clip crops the overflow.
            const double fill = std::max(canvasWidth / picture.width(), canvasHeight / picture.height());
            const QSizeF size(picture.width() * fill, picture.height() * fill);
            painter.drawImage(
                QRectF(QPointF((canvasWidth - size.width()) / 2, (canvasHeight - size.height()) / 2), size), picture);
        } else {
            const double column = canvasWidth - 2 * columnLeft;
            const FittedText name(m_slide.image.value_or(QString()),
                { 40, QFont::Normal, false, false, 0, 1.0, Qt::AlignHCenter }, column);
            const double spacing = 24;
            const double top = centredTop(symbolSide + spacing + name.height());
            paintSymbol(painter, QStringLiteral("photo"),
                QRectF((canvasWidth - symbolSide) / 2, top, symbolSide, symbolSide), palette.secondaryText);
            name.draw(painter, QPointF(columnLeft, top + symbolSide + spacing), palette.secondaryText);
        }
        if (!m_slide.heading.isEmpty()) {
            const double margin = 80;
            const QSizeF padding(48, 28);
            const FittedText caption(
                m_slide.heading, { 64, QFont::DemiBold, true }, canvasWidth - 2 * margin - 2 * padding.width());
            const QSizeF box(caption.naturalWidth() + 2 * padding.width(), caption.height() + 2 * padding.height());
            const QRectF plate(QPointF(margin, canvasHeight - margin - box.height()), box);
            QPainterPath rounded;
            rounded.addRoundedRect(plate, 24, 24);
            painter.fillPath(rounded, QColor(0, 0, 0, qRound(0.55 * 255)));
            caption.draw(painter, plate.topLeft() + QPointF(padding.width(), padding.height()), Qt::white);
        }
        break;
    }
    case SlideLayout::Statement: {
        const double column = columnWidth(1360);
        const double spacing = 40;
        const FittedText heading(m_slide.heading, { 116, QFont::DemiBold, true, false, 4, 0.5 }, column);
        std::optional<FittedText> body;
        if (!m_slide.body.isEmpty())
            body.emplace(m_slide.body, TextStyle { 52, QFont::Normal, false, false, 4 }, column);
        double y = centredTop(heading.height() + (body ? spacing + body->height() : 0) + spacing + 10);
        heading.draw(painter, QPointF(columnLeft, y), palette.text);
        y += heading.height() + spacing;
        if (body) {
            body->draw(painter, QPointF(columnLeft, y), palette.secondaryText);
            y += body->height() + spacing;
        }
        paintAccentBar(painter, QPointF(columnLeft, y), palette.accent);
        break;
    }
    case SlideLayout::Blank:
        break;
    }
}

} // namespace velmora
