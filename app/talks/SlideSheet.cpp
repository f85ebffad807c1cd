/*
 * Draws chosen slides of a talk into one image and encodes it as JPEG. All geometry comes from one
 * grid computed from the slide count, so the sheet's size, the cells and the slide areas agree as
 * long as they are asked with the same count. render() hands copies of its arguments to a worker,
 * which calls jpeg(), which calls picture(). A failure at any of these steps travels back as a
 * null image and then as an empty optional. No state is kept between calls.
 */
#include "app/talks/SlideSheet.h"

#include "app/talks/SlideCanvas.h"
#include "app/talks/SlidePalette.h"
#include "app/theme/ThemeFont.h"

#include "platform/foundation/NamedCases.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace velmora {

namespace {

constexpr int maxColumns = 3;

struct Grid {
    int columns, rows, gap, band;
};

// A count below 1 is treated as 1, which keeps the column count above zero for the divisions here
// and in cell(). Rows are rounded up: 4 slides give 3 columns and (4 + 3 - 1) / 3 = 2 rows. A
// single slide gets neither gap nor band, so its sheet is exactly the slide.
Grid gridFor(int count)
{
    const int n = std::max(count, 1);
    const int columns = std::min(n, maxColumns);
    const int rows = (n + columns - 1) / columns;
    const int gap = n == 1 ? 0 : 12;
    const int band = n == 1 ? 0 : 28;
    return { columns, rows, gap, band };
}

} // namespace

QSize SlideSheet::size(int count)
{
    // There is a gap before, between and after the cells, hence one more gap than columns or rows.
    // For 4 slides: 3 * 640 + 4 * 12 = 1968 wide and 2 * (360 + 28) + 3 * 12 = 812 high.
    const Grid g = gridFor(count);
    return QSize(
        g.columns * slideWidth + (g.columns + 1) * g.gap, g.rows * (slideHeight + g.band) + (g.rows + 1) * g.gap);
}

QRect SlideSheet::cell(int count, int position)
{
    // Positions fill the grid row by row from 0. Position 4 of 5 is column 1, row 1, so its cell
    // starts at x = 12 + 652 = 664 and y = 12 + 400 = 412.
    const Grid g = gridFor(count);
    const int column = position % g.columns;
    const int row = position / g.columns;
    return QRect(g.gap + column * (slideWidth + g.gap), g.gap + row * (g.band + slideHeight + g.gap), slideWidth,
        g.band + slideHeight);
}

QRect SlideSheet::slideArea(int count, int position)
{
    const QRect c = cell(count, position);
    return QRect(c.left(), c.top() + gridFor(count).band, slideWidth, slideHeight);
}

QColor SlideSheet::sheetColour()
{
    return QColor::fromRgbF(0.12f, 0.12f, 0.12f);
}

QColor SlideSheet::presenterColour()
{
    return QColor::fromRgbF(0.45f, 0.45f, 0.45f);
}

QColor SlideSheet::presenterTextColour()
{
    return QColor::fromRgbF(0.85f, 0.85f, 0.85f);
}

QString SlideSheet::label(const Talk& talk, int index)
{
    const Slide& slide = talk.slides.at(index);
    // Only an empty heading falls back to the layout's name; spaces are a heading.
    const QString title = slide.heading.isEmpty() ? rawValue(slide.layout) : slide.heading;
    // The index is written as it is, counting from 0.
    return QString::number(index) + QStringLiteral("  \u00B7  ") + title;
}

QImage SlideSheet::picture(const Talk& talk, const QList<int>& indices, const std::optional<QString>& assets)
{
    if (indices.isEmpty())
        return {};
    // Every index is checked before anything is drawn, because the loop below reads the slides
    // with at(), which must not be given an index out of range. One bad index rejects the whole
    // sheet.
    for (int index : indices) {
        if (index < 0 || index >= talk.slides.size())
            return {};
    }
    const int count = int(indices.size());
    const QSize sheetSize = size(count);
    QImage sheet(sheetSize, QImage::Format_RGB32);
    if (sheet.isNull())
        return {};
    sheet.fill(sheetColour());

    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor background = SlidePalette::of(talk.theme).backgroundFill;
    const QFont labelFont = ThemeFont::system(15, QFont::DemiBold);
    const QFontMetricsF labelMetrics(labelFont);
    const bool labelled = count > 1;

    for (int position = 0; position < count; ++position) {
        const int index = indices.at(position);
        const Slide& slide = talk.slides.at(index);
        const QRect area = slideArea(count, position);
        painter.fillRect(area, background);
        // The frame is computed for a slide area at the origin; its rectangles are moved to the
        // cell's area when they are used.
        const CameraLayout::Frame f = talk.cameraFor(index).frame(
            QSize(slideWidth, slideHeight), double(SlideCanvas::width) / SlideCanvas::height);
        if (f.slide) {
            painter.save();
            // The clip keeps the slide inside its own area, and restore() lifts it again so that
            // the label in the band above can be drawn.
            painter.setClipRect(area);
            SlideCanvas(slide, talk.theme, assets).paint(painter, QRectF(f.slide->translated(area.topLeft())));
            painter.restore();
        }
        if (f.camera) {
            const QRectF camera(f.camera->translated(area.topLeft()));
            painter.setPen(Qt::NoPen);
            painter.setBrush(presenterColour());
            if (f.cameraIsCircle)
                painter.drawEllipse(camera);
            else
                painter.fillRect(camera, presenterColour());
            // The letters scale with the figure but never go below 12: a height of 200 gives 36, a
            // height of 50 would give 9 and is raised to 12.
            QFont du = ThemeFont::system(std::max(12.0, 0.18 * camera.height()), QFont::Bold);
            painter.setFont(du);
            painter.setPen(presenterTextColour());
            painter.drawText(camera, Qt::AlignCenter, QStringLiteral("DU"));
        }
        if (labelled) {
            const QRect c = cell(count, position);
            painter.setFont(labelFont);
            painter.setPen(Qt::white);
            // The text's box stands on a line 22 below the cell's top, 2 in from its left; a long
            // heading runs on past the cell.
            painter.drawText(QPointF(c.left() + 2, c.top() + 22 - labelMetrics.descent()), label(talk, index));
        }
    }
    painter.end();
    return sheet;
}

std::optional<QByteArray> SlideSheet::jpeg(
    const Talk& talk, const QList<int>& indices, const std::optional<QString>& assets)
{
    const QImage sheet = picture(talk, indices, assets);
    if (sheet.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(sheet) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> SlideSheet::render(Talk talk, QList<int> indices, std::optional<QString> assets)
{
    // The lambda owns the moved arguments, so the worker never reads the caller's talk, which may
    // change or go away meanwhile.
    QFuture<std::optional<QByteArray>> drawing
        = QtConcurrent::run([talk = std::move(talk), indices = std::move(indices), assets = std::move(assets)] {
              return jpeg(talk, indices, assets);
          });
    co_return co_await drawing;
}

} // namespace velmora
