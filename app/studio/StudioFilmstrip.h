#pragma once

#include "app/studio/TakeTile.h"

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;

namespace velmora {

class StudioModel;
class StudioTakeThumb;
class ThumbnailCache;

// The row of the script's takes under the studio's stage, 128 points high on the chrome colour
// below a hairline: one cell per take, newest first, in a horizontal scroll view without
// indicators. It follows the studio's takes; a click on a cell reveals the movie and a drag
// carries it.
class StudioFilmstrip final : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripHeight = 128;

    StudioFilmstrip(StudioModel& studio, ThumbnailCache& cache, TakeReveal reveal, QWidget* parent = nullptr);

    // The cells in the order shown.
    QList<StudioTakeThumb*> cells() const { return m_cells; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    StudioModel& m_studio;
    ThumbnailCache& m_cache;
    TakeReveal m_reveal;
    QScrollArea* m_scroll;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QList<StudioTakeThumb*> m_cells;
};

} // namespace velmora
