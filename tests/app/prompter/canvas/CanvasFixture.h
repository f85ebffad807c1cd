#pragma once

#include "app/prompter/PrompterFixture.h"

#include "app/prompter/PrompterCanvas.h"

#include <QColor>
#include <QFontInfo>
#include <QImage>

#include <algorithm>
#include <functional>

namespace velmora::test {

inline Script scriptOf(const QString& body)
{
    return Script { QUuid::createUuid(), QStringLiteral("Test"), body, QStringLiteral("en-US"), {}, {} };
}

// A prompter shown by the text widgets: the system typeface, so every layout number comes from
// DejaVu Sans (checked by fontIsPinned()).
class CanvasFixture : public PrompterFixture {
protected:
    PrompterModel& prompter(const QString& body)
    {
        model = make(scriptOf(body));
        model->setTypeface(PrompterTypeface::System);
        return *model;
    }

    static bool fontIsPinned()
    {
        return QFontInfo(PrompterCanvas::prompterFont(38, PrompterTypeface::System, PrompterFontWeight::Semibold))
                   .family()
            == QStringLiteral("DejaVu Sans");
    }

    std::unique_ptr<PrompterModel> model;
};

// What the widget and its children paint (a window's own background left out) over `backdrop`.
inline QImage drawn(QWidget& widget, QColor backdrop = Qt::transparent)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(backdrop);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Over black, the backdrop its callers give it.
inline QImage onBlack(QWidget& widget)
{
    return drawn(widget, Qt::black);
}

inline bool hasInk(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
        }
    }
    return false;
}

// The brightest red component and whether a pixel matches `wanted` (within 3 per channel),
// over the rows [top, bottom).
struct RowScan {
    int brightest = 0;
    bool found = false;
};

inline RowScan scanRows(const QImage& image, int top, int bottom, QColor wanted)
{
    RowScan scan;
    for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            scan.brightest = std::max(scan.brightest, c.red());
            scan.found = scan.found
                || (std::abs(c.red() - wanted.red()) <= 3 && std::abs(c.green() - wanted.green()) <= 3
                    && std::abs(c.blue() - wanted.blue()) <= 3);
        }
    }
    return scan;
}

} // namespace velmora::test
