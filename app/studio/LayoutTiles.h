#pragma once

#include "app/studio/SceneLayout.h"

#include <QList>
#include <QWidget>

namespace velmora {

// The scene layouts to choose from, as a grid of tiles in two columns (10 points apart, 10 between
// rows): each a diagram 46 points high on the scene colour, framed in amber (2 points) when it is
// the selection and by a hairline otherwise, over its label ("Bara kamera", "⅓ + skärm",
// "Hörn-PiP"). A click anywhere on a tile chooses its layout, unless the tiles are disabled:
// then they are drawn at half opacity and clicks change nothing.
class LayoutTiles final : public QWidget {
    Q_OBJECT
public:
    static constexpr double diagramHeight = 46;
    static constexpr double spacing = 10;
    static constexpr double labelGap = 6;

    explicit LayoutTiles(SceneLayout selection, QWidget* parent = nullptr);

    SceneLayout selection() const { return m_selection; }
    void setSelection(SceneLayout layout);
    bool isLocked() const { return m_locked; }
    // Locks the choice (a take is being recorded).
    void setLocked(bool locked);

    // The tiles in their order, with their labels.
    static QList<SceneLayout> layouts();
    static QString label(SceneLayout layout);
    // Where a tile and its diagram lie at the widget's width.
    QRectF tileRect(SceneLayout layout) const;
    QRectF diagramRect(SceneLayout layout) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The user chose `layout`.
    void chosen(velmora::SceneLayout layout);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static QFont labelFont();
    double tileHeight() const;
    QRectF tileRect(SceneLayout layout, double width) const;

    SceneLayout m_selection;
    bool m_locked = false;
};

} // namespace velmora
