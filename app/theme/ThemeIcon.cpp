/*
 * Turns a bundled SVG into a tinted image and draws it. Lookups go through pathOf, which registers
 * the resource before the first one. paint renders a new image on each call, with nothing cached,
 * and draws nothing when the name is unknown.
 */
#include "app/theme/ThemeIcon.h"

#include <QFile>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

// The icons live in this static library; their resource registers itself only when something
// refers to it.
static void initThemeIcons()
{
    // This macro must be used outside a namespace, which is why the function sits above velmora.
    Q_INIT_RESOURCE(ThemeIcons);
}

namespace velmora {

namespace {

QString pathOf(const QString& name)
{
    // A static local is initialised once, on the first call; the comma expression gives it a
    // value.
    static const bool initialised = (initThemeIcons(), true);
    Q_UNUSED(initialised);
    return QStringLiteral(":/velmora/icons/%1.svg").arg(name);
}

} // namespace

bool ThemeIcon::exists(const QString& name)
{
    return QFile::exists(pathOf(name));
}

QImage ThemeIcon::image(const QString& name, int pixels, const QColor& color)
{
    QSvgRenderer renderer(pathOf(name));
    if (!renderer.isValid() || pixels <= 0)
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the tint below relies on zero alpha wherever
    // nothing is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // Keep the drawing's coverage, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

void ThemeIcon::paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color)
{
    const double side = std::min(rect.width(), rect.height());
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A side of 16 on a device with ratio 2 is rendered at 32 pixels.
    QImage tinted = image(name, qRound(side * ratio), color);
    if (tinted.isNull())
        return;
    tinted.setDevicePixelRatio(ratio);
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawImage(square, tinted);
}

} // namespace velmora
