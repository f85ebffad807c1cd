#pragma once

#include "app/studio/TakeTile.h"

#include <QList>
#include <QWidget>

class QScrollArea;

namespace velmora {

class EmptyStateView;
class StudioModel;
class TakeCard;
class ThemeText;
class ThumbnailCache;

// The takes of a script as a scrolling grid of cards, newest first, on the window background:
// a header with the number of takes, then as many columns of 240 to 340 points as fit (18 points
// apart, 24 around the grid). Cards decode their frames only once they are painted, so a long
// gallery opens at the cost of what is in view. Without takes it says how to make one. It follows
// the studio's takes and never changes a take file.
class TakesGallery final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumColumn = 240;
    static constexpr int maximumColumn = 340;
    static constexpr int spacing = 18;
    static constexpr int margin = 24;

    TakesGallery(StudioModel& studio, ThumbnailCache& cache, TakeReveal reveal, QWidget* parent = nullptr);

    // How many columns a gallery `width` wide has.
    static int columnsAt(int width);

    EmptyStateView* emptyState() const { return m_empty; }
    QScrollArea* scrollArea() const { return m_scroll; }
    ThemeText* countText() const { return m_count; }
    QList<TakeCard*> cards() const { return m_cards; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Grid;
    void rebuild();

    StudioModel& m_studio;
    ThumbnailCache& m_cache;
    TakeReveal m_reveal;
    EmptyStateView* m_empty;
    QScrollArea* m_scroll;
    ThemeText* m_count;
    Grid* m_grid;
    QList<TakeCard*> m_cards;
};

} // namespace velmora
