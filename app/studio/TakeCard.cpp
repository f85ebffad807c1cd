/*
 * Composes a gallery card from a frame picture, a name and a date, on a rounded background that
 * the card paints itself. The badges are not widgets: the picture calls back into the card to draw
 * them over its frame. Press, drag and click come from the base tile, so the children let the
 * mouse through. The owner asks for the height at a width and sets the geometry, and the resize
 * handler then lays out the children by the same sums.
 */
#include "app/studio/TakeCard.h"

#include "app/studio/StudioThumbImage.h"
#include "app/studio/TakeBadge.h"
#include "app/theme/Color.h"
#include "app/theme/DurationText.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeText.h"

#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora {

namespace {

using Design = ThemeFont::Design;

TakeBadge durationBadge(const Take& take)
{
    return TakeBadge { durationText(take.duration), ThemeFont::system(11, QFont::DemiBold, Design::Monospaced),
        Qt::white, QColor::fromRgbF(0, 0, 0, 0.6f), QMarginsF(7, 3, 7, 3) };
}

// Also the source of subtitleLabel(), so the text reported and the text painted can't differ. The
// widget is needed to resolve the theme colours.
TakeBadge subtitleBadge(const Take& take, const QWidget& widget)
{
    const bool subtitled = take.srtURL.has_value();
    return TakeBadge { subtitled ? QStringLiteral("SRT") : QStringLiteral("ingen SRT").toUpper(),
        ThemeFont::system(9, QFont::DemiBold, Design::Monospaced),
        subtitled ? QColor(Qt::white) : Color::sFaint().resolved(widget),
        subtitled ? Color::sAmber().resolved(widget) : QColor::fromRgbF(0, 0, 0, 0.5f), QMarginsF(6, 3, 6, 3), 0.8 };
}

} // namespace

// The labels' first texts come from name() and dateText(), which read take(). That works inside
// the initialiser list because the base tile, which holds the take, is built before these members.
TakeCard::TakeCard(const Take& take, ThumbnailCache& cache, TakeReveal reveal, QWidget* parent)
    : TakeTile(take, std::move(reveal), parent)
    , m_image(new StudioThumbImage(cache, take.url.toLocalFile(), frameSize, 22, 12, this))
    , m_name(new ThemeText(name(), ThemeFont::system(13, QFont::Medium, Design::Rounded), Color::sText(), this))
    , m_date(new ThemeText(dateText(), ThemeFont::system(11, QFont::Medium, Design::Monospaced), Color::sMeta(), this))
{
    // Without this the children would be the target of a press on them, and the tile's click and
    // drag handling would depend on where the card was hit.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_date->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The badges are built each time the decoration runs, so their colours are resolved then and
    // not fixed at construction. The lambda writes this->take() because a plain take would name
    // the constructor's parameter.
    m_image->setDecoration([this](QPainter& painter, const QRectF& bounds) {
        subtitleBadge(this->take(), *this).paint(painter, bounds, Qt::TopRightCorner, 8);
        durationBadge(this->take()).paint(painter, bounds, Qt::BottomLeftCorner, 8);
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString TakeCard::name() const
{
    // Drops the last extension only: "intro.v2.mov" gives "intro.v2".
    return QFileInfo(take().url.toLocalFile()).completeBaseName();
}

QString TakeCard::dateText() const
{
    const QDateTime local = take().date.toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QString TakeCard::durationLabel() const
{
    return durationBadge(take()).text;
}

QString TakeCard::subtitleLabel() const
{
    return subtitleBadge(take(), *this).text;
}

// Must add up the same parts as resizeEvent(), or the date would be cut off or leave a gap. At
// width 340 the inner width is 320 and the picture 180, so the height is 10 + 180 + 8 + name + 8 +
// date + 10.
int TakeCard::heightAt(int width) const
{
    const int inner = width - 2 * padding;
    const int picture = int(std::lround(inner * 9.0 / 16.0));
    return padding + picture + spacing + m_name->sizeHint().height() + spacing + m_date->sizeHint().height() + padding;
}

void TakeCard::resizeEvent(QResizeEvent*)
{
    const int inner = width() - 2 * padding;
    const int picture = int(std::lround(inner * 9.0 / 16.0));
    m_image->setGeometry(padding, padding, inner, picture);
    const int nameTop = padding + picture + spacing;
    m_name->setGeometry(padding, nameTop, inner, m_name->sizeHint().height());
    m_date->setGeometry(padding, nameTop + m_name->height() + spacing, inner, m_date->sizeHint().height());
}

void TakeCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline. Half a pixel inwards puts the 1-wide line on whole pixels
    // and keeps its outer half inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Color::sHairline().resolved(*this), 1));
    painter.setBrush(Color::sCard().resolved(*this));
    painter.drawRoundedRect(card, 14, 14);
}

} // namespace velmora
