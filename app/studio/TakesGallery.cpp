/*
 * Keeps a scrolling grid of cards in step with the studio's list of takes. A change of the list
 * runs a rebuild, which picks the empty state or the grid, updates the count, reuses or makes
 * cards and hands them to the grid. The grid positions header and cards by hand, on new cards and
 * on every resize, and reports its height through its minimum height. The card list is held both
 * here and in the grid, and the two must be replaced together.
 */
#include "app/studio/TakesGallery.h"

#include "app/studio/StudioModel.h"
#include "app/studio/TakeCard.h"
#include "app/theme/Color.h"
#include "app/theme/EmptyStateView.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeText.h"

#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>

namespace velmora {

using Design = ThemeFont::Design;

// The header and the cards, laid out for the width the scroll view gives.
class TakesGallery::Grid final : public QWidget {
public:
    // Both texts become children of the grid, so they scroll with the cards and are deleted with
    // it.
    Grid(ThemeText* count, ThemeText* hint)
        : m_count(count)
        , m_hint(hint)
    {
        count->setParent(this);
        hint->setParent(this);
    }

    void setCards(const QList<TakeCard*>& cards)
    {
        m_cards = cards;
        place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place()
    {
        const int w = width();
        const int headerHeight = qMax(m_count->sizeHint().height(), m_hint->sizeHint().height());
        const int hintWidth = m_hint->sizeHint().width();
        // The hint keeps its full width on the right. The count gets what remains less a gap of
        // 12, and never a negative width.
        m_count->setGeometry(margin, 18, qMax(0, w - 2 * margin - hintWidth - 12), headerHeight);
        m_hint->setGeometry(w - margin - hintWidth, 18, hintWidth, headerHeight);

        const int columns = columnsAt(w);
        const int inner = w - 2 * margin;
        // At width 1000 the inner width is 952 and three columns fit, each (952 - 36) / 3 = 305
        // wide. At width 540 one column fits, is capped at 340, and the remaining 152 is halved to
        // centre it at x = 100.
        const int column = qMax(1, qMin(maximumColumn, (inner - (columns - 1) * spacing) / columns));
        const int used = columns * column + (columns - 1) * spacing;
        const int left = margin + qMax(0, (inner - used) / 2);
        int top = 18 + headerHeight + 6 + margin;
        int rowHeight = 0;
        for (int i = 0; i < m_cards.size(); ++i) {
            const int at = i % columns;
            // A new row starts below the tallest card of the row before, so cards of unequal
            // height never overlap.
            if (at == 0 && i > 0) {
                top += rowHeight + spacing;
                rowHeight = 0;
            }
            const int h = m_cards[i]->heightAt(column);
            m_cards[i]->setGeometry(left + at * (column + spacing), top, column, h);
            rowHeight = qMax(rowHeight, h);
        }
        const int bottom = top + rowHeight + margin;
        // The scroll area resizes the grid but not below its minimum, so this value is what makes
        // it scroll. Setting it can resize the grid and bring control back to place(), which at
        // the same width finds the value unchanged and stops.
        if (minimumHeight() != bottom)
            setMinimumHeight(bottom);
    }

    ThemeText* m_count;
    ThemeText* m_hint;
    QList<TakeCard*> m_cards;
};

TakesGallery::TakesGallery(StudioModel& studio, ThumbnailCache& cache, TakeReveal reveal, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_cache(cache)
    , m_reveal(std::move(reveal))
    , m_empty(new EmptyStateView(QStringLiteral("film.stack"), tr("Inga tagningar än"),
          tr("Gå till Studio och tryck Spela in. Varje tagning hamnar här med video, undertexter och markörer.")))
    , m_scroll(new QScrollArea)
    , m_count(new ThemeText(QString(), ThemeFont::system(15, QFont::DemiBold), Color::sText()))
    , m_grid(new Grid(m_count,
          new ThemeText(tr("Dra en tagning rakt in i klippet →"),
              ThemeFont::system(11, QFont::Medium, Design::Monospaced), Color::sMeta())))
{
    auto* stack = new QStackedLayout(this);
    stack->addWidget(m_empty);
    stack->addWidget(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_grid->setAutoFillBackground(false);
    m_scroll->setWidget(m_grid);
    connect(&studio, &StudioModel::takesChanged, this, &TakesGallery::rebuild);
    rebuild();
}

int TakesGallery::columnsAt(int width)
{
    const int inner = width - 2 * margin;
    // n columns need n * 240 + (n - 1) * 18. Adding one spacing to the inner width makes that a
    // plain division: 756 gives 774 / 258 = 3, while 755 gives 2. A gallery too narrow for one
    // column still gets one, which also keeps place() from dividing by zero.
    return qMax(1, (inner + spacing) / (minimumColumn + spacing));
}

void TakesGallery::rebuild()
{
    const QList<Take>& takes = m_studio.takes();
    // The cast relies on the constructor having installed the stacked layout before its first call
    // here.
    auto* stack = static_cast<QStackedLayout*>(layout());
    stack->setCurrentWidget(takes.isEmpty() ? static_cast<QWidget*>(m_empty) : m_scroll);
    m_count->setText(tr("%1 tagningar").arg(takes.size()));

    // Cards of takes still listed are reused, so they keep their pictures. A new card needs show()
    // because a child added to a parent already visible stays hidden.
    const QList<TakeCard*> cards = TakeTile::follow(m_cards, takes, [this](const Take& take) {
        auto* card = new TakeCard(take, m_cache, m_reveal, m_grid);
        card->show();
        return card;
    });
    // follow() has deleted the cards of dropped takes by now, so the old lists hold dangling
    // pointers. Both are replaced before anything lays out the grid again.
    m_cards = cards;
    m_grid->setCards(cards);
}

void TakesGallery::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Color::sBackground().resolved(*this));
}

} // namespace velmora
