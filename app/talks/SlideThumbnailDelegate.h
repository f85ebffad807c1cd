#pragma once

#include "PrompterCore/documents/CameraLayout.h"

#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace velmora {

class SlideCameraBinding;
class SlideGridModel;
class SlideThumbnail;

// Paints the cells of the editor's slide grid (a SlideGridModel) as slide thumbnails, and opens a
// cell's camera menu when its camera button is clicked. One hidden thumbnail is the stamp: set to
// a cell's slide and size, then drawn into the cell, so only the cells on screen cost anything.
// A second hidden thumbnail holds the menu of the cell it was opened on, so that painting other
// cells while it is open cannot change which slide it acts on.
class SlideThumbnailDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Gives the slide at `row` its own camera layout, or none to follow the talk's.
    using SetCamera = std::function<void(int row, const std::optional<CameraLayout>& layout)>;

    SlideThumbnailDelegate(const SlideGridModel& model, SetCamera setCamera, QObject* parent = nullptr);
    ~SlideThumbnailDelegate() override;

    // The width of every cell, which the grid sets from its own width.
    void setCellWidth(int width);
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // The thumbnail as the cell at `row` shows it now.
    const SlideThumbnail& thumbnail(int row) const;
    // Where the camera button lies inside a cell.
    QRect cameraButtonRect() const;
    // Opens the camera menu of the cell at `row` at `globalPos`; returns it.
    QMenu& openCameraMenu(int row, const QPoint& globalPos);

private:
    SlideThumbnail& stamp(int row) const;

    const SlideGridModel& m_model;
    SetCamera m_setCamera;
    int m_cellWidth = 220;
    std::unique_ptr<QWidget> m_host;
    mutable int m_stampRow = -1;
    int m_menuRow = -1;
    std::unique_ptr<SlideCameraBinding> m_stampCamera;
    std::unique_ptr<SlideCameraBinding> m_menuCamera;
    SlideThumbnail* m_stamp = nullptr;
    SlideThumbnail* m_menuThumbnail = nullptr;
};

} // namespace velmora
