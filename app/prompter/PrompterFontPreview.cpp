/*
 * Measures and paints a sample text whose height follows from its width. A layout asks for the
 * height, which comes from wrapping the text in the current font; painting then wraps it with the
 * same flags and side padding, so text and plate agree. The setters ask for a new layout or only a
 * repaint.
 */
#include "app/prompter/PrompterFontPreview.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velmora {

namespace {

constexpr int previewSidePadding = 16;
constexpr int verticalPadding = 10;
constexpr int previewMinimumHeight = 72;
constexpr double cornerRadius = 14;

} // namespace

PrompterFontPreview::PrompterFontPreview(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void PrompterFontPreview::setPreviewFont(const QFont& font)
{
    if (font == this->font())
        return;
    setFont(font);
    // The wrapped height depends on the font, so the layout must ask again; setCentred() only
    // repaints, since alignment does not change the height.
    updateGeometry();
    update();
}

void PrompterFontPreview::setCentred(bool centred)
{
    if (m_centred == centred)
        return;
    m_centred = centred;
    update();
}

int PrompterFontPreview::textFlags() const
{
    return (m_centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextWordWrap;
}

QSize PrompterFontPreview::sizeHint() const
{
    return QSize(420, heightForWidth(420));
}

QSize PrompterFontPreview::minimumSizeHint() const
{
    return QSize(2 * previewSidePadding + 40, previewMinimumHeight);
}

int PrompterFontPreview::heightForWidth(int width) const
{
    // A width of 420 leaves 388 for the text; a width below the padding still wraps at 1 instead
    // of a negative width.
    const QRect text = QFontMetrics(font()).boundingRect(
        QRect(0, 0, std::max(1, width - 2 * previewSidePadding), 100000), textFlags(), m_text);
    return std::max(previewMinimumHeight, text.height() + 2 * verticalPadding);
}

void PrompterFontPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(plate, Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(rect().adjusted(previewSidePadding, 0, -previewSidePadding, 0), textFlags(), m_text);
}

} // namespace velmora
