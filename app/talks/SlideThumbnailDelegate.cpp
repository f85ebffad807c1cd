/*
 * Draws grid cells by loading a row into a hidden thumbnail and rendering that into the view, and
 * turns clicks on the drawn camera button into a real menu. Each of the two hidden thumbnails has
 * its own row variable, and its binding looks the camera up in the model by that row. A row must
 * therefore be stored before its binding is refreshed. Choosing in the menu goes through the
 * menu's binding to the m_setCamera callback; the model is only read here.
 */
#include "app/talks/SlideThumbnailDelegate.h"

#include "app/talks/SlideCameraBinding.h"
#include "app/talks/SlideGridModel.h"
#include "app/talks/SlideThumbnail.h"

#include <QAbstractItemView>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace velmora {

SlideThumbnailDelegate::SlideThumbnailDelegate(const SlideGridModel& model, SetCamera setCamera, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_setCamera(std::move(setCamera))
    , m_host(std::make_unique<QWidget>())
{
    // Laid out like a shown widget, never on screen, and never the window that keeps the
    // application from ending when the last real one closes.
    m_host->setAttribute(Qt::WA_DontShowOnScreen);
    m_host->setAttribute(Qt::WA_QuitOnClose, false);
    // The stamp only shows a camera and its menu is never opened here, so its setter does nothing.
    m_stampCamera = std::make_unique<SlideCameraBinding>(
        [this] { return m_model.camera(m_stampRow); }, [](const std::optional<CameraLayout>&) {});
    m_menuCamera = std::make_unique<SlideCameraBinding>([this] { return m_model.camera(m_menuRow); },
        [this](const std::optional<CameraLayout>& layout) {
            // The menu stays open while the program runs on, and the talk may lose slides
            // meanwhile. A choice for a row that no longer exists is dropped.
            if (m_menuRow >= 0 && m_menuRow < m_model.rowCount())
                m_setCamera(m_menuRow, layout);
        });
    m_stamp = new SlideThumbnail(0, m_model.canvas(0), *m_stampCamera, m_model.talkCamera(), m_host.get());
    m_menuThumbnail = new SlideThumbnail(0, m_model.canvas(0), *m_menuCamera, m_model.talkCamera(), m_host.get());
    m_host->show();
    setCellWidth(m_cellWidth);
}

// Members are destroyed in reverse order of declaration, which would take the bindings before
// m_host and its thumbnails; the explicit reset turns that order round.
SlideThumbnailDelegate::~SlideThumbnailDelegate()
{
    // The thumbnails read the bindings: they go first.
    m_host.reset();
}

void SlideThumbnailDelegate::setCellWidth(int width)
{
    m_cellWidth = width;
    // The height follows from the width through the thumbnail's layout: at 220 wide the picture
    // alone needs 220 * 9 / 16, rounded to 124. Both thumbnails get the same size, and activate()
    // places their children at once instead of at a later event.
    const QSize size(width, m_stamp->heightForWidth(width));
    for (SlideThumbnail* thumbnail : { m_stamp, m_menuThumbnail }) {
        thumbnail->resize(size);
        thumbnail->layout()->activate();
    }
}

int SlideThumbnailDelegate::cellHeight() const
{
    return m_stamp->height();
}

SlideThumbnail& SlideThumbnailDelegate::stamp(int row) const
{
    // The row comes first because the binding's getter reads it. The result is the one shared
    // widget, so it shows this row only until the next call for another one.
    m_stampRow = row;
    m_stamp->setIndex(row);
    m_stamp->setTalkCamera(m_model.talkCamera());
    m_stamp->setCanvas(m_model.canvas(row));
    m_stampCamera->refresh();
    // The texts of this cell may need other widths than the last cell's.
    m_stamp->layout()->activate();
    return *m_stamp;
}

const SlideThumbnail& SlideThumbnailDelegate::thumbnail(int row) const
{
    return stamp(row);
}

void SlideThumbnailDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    SlideThumbnail& thumbnail = stamp(index.row());
    painter->save();
    // The cell is centred in the rectangle the view gives it.
    const QPoint at = option.rect.topLeft()
        + QPoint((option.rect.width() - thumbnail.width()) / 2, (option.rect.height() - thumbnail.height()) / 2);
    painter->translate(at);
    // Only the children are drawn, without the thumbnail's own window background, so what the view
    // painted behind the cell stays visible.
    thumbnail.render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->restore();
}

QSize SlideThumbnailDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return m_stamp->size();
}

QRect SlideThumbnailDelegate::cameraButtonRect() const
{
    // The button is a direct child of the thumbnail, so its geometry is already relative to the
    // cell's corner.
    return m_stamp->cameraButton().geometry();
}

QMenu& SlideThumbnailDelegate::openCameraMenu(int row, const QPoint& globalPos)
{
    // This row stays set after the function returns: popup() does not wait for a choice, and the
    // binding needs the row when one is made.
    m_menuRow = row;
    m_menuThumbnail->setIndex(row);
    m_menuThumbnail->setTalkCamera(m_model.talkCamera());
    m_menuThumbnail->setCanvas(m_model.canvas(row));
    m_menuCamera->refresh();
    m_menuThumbnail->layout()->activate();
    QMenu& menu = m_menuThumbnail->cameraMenu();
    menu.popup(globalPos);
    return menu;
}

bool SlideThumbnailDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease || !index.isValid())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // The same centring as in paint(); the two must change together, or clicks miss the drawn
    // button. A cell 220 wide in a rectangle 240 wide starts 10 from its left.
    const QPoint cell = option.rect.topLeft()
        + QPoint((option.rect.width() - m_stamp->width()) / 2, (option.rect.height() - m_stamp->height()) / 2);
    const QRect button = cameraButtonRect().translated(cell);
    if (mouse->button() != Qt::LeftButton || !button.contains(mouse->position().toPoint()))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The menu opens at the button's lower left corner, or at the mouse when the option names no
    // item view.
    const QPoint below = view ? view->viewport()->mapToGlobal(button.bottomLeft()) : mouse->globalPosition().toPoint();
    openCameraMenu(index.row(), below);
    return true;
}

} // namespace velmora
