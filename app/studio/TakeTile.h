#pragma once

#include "app/studio/Take.h"

#include <QList>
#include <QPoint>
#include <QWidget>

#include <functional>

class QMimeData;

namespace velmora {

// Shows a take's movie in the file manager. The views that show takes only ask for this; they
// never change, rename or delete a take file.
using TakeReveal = std::function<void(const QUrl& movie)>;

// A view of one take that the user clicks or drags: a click (press and release without moving
// further than the drag distance) reveals the movie; a drag carries the movie's file URL
// (text/uri-list), so the take can be dropped into another application.
class TakeTile : public QWidget {
    Q_OBJECT
public:
    TakeTile(const Take& take, TakeReveal reveal, QWidget* parent = nullptr);

    const Take& take() const { return m_take; }
    // What a drag of `take` carries; the caller owns it.
    static QMimeData* mimeData(const Take& take);

    // The tiles for `takes`, in their order: the tile of a take still listed is kept (with its
    // frame), one is made by `make` for each new take, and the tiles of takes no longer listed
    // are deleted.
    template<typename Tile, typename Make>
    static QList<Tile*> follow(const QList<Tile*>& tiles, const QList<Take>& takes, Make make)
    {
        QList<Tile*> kept;
        QList<Tile*> old = tiles;
        for (const Take& take : takes) {
            Tile* tile = nullptr;
            for (Tile* candidate : old) {
                if (candidate->take() == take) {
                    tile = candidate;
                    old.removeOne(candidate);
                    break;
                }
            }
            kept << (tile ? tile : make(take));
        }
        qDeleteAll(old);
        return kept;
    }

signals:
    // A drag of the take's movie has begun.
    void dragStarted();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Take m_take;
    TakeReveal m_reveal;
    std::optional<QPoint> m_pressedAt;
};

} // namespace velmora
