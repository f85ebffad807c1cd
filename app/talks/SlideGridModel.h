#pragma once

#include "app/talks/SlideCanvas.h"

#include "PrompterCore/documents/CameraLayout.h"
#include "PrompterCore/documents/Talk.h"

#include <QAbstractListModel>

#include <optional>

namespace velmora {

// The slides of the edited talk as the rows of the editor's thumbnail grid, one per slide in the
// talk's order. A new version of the talk changes only what changed: the rows are reset when
// slides were added, removed or reordered (by id), else only the rows whose slide differs (or all,
// when the theme, the talk's camera or the assets folder changed) are reported as changed.
class SlideGridModel final : public QAbstractListModel {
    Q_OBJECT

public:
    explicit SlideGridModel(QObject* parent = nullptr);

    void setTalk(const Talk& talk, std::optional<QString> assets);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    // The slide's heading for Qt::DisplayRole, its id (text) for Qt::UserRole.
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<Slide>& slides() const { return m_slides; }
    SlideCanvas canvas(int row) const;
    std::optional<CameraLayout> camera(int row) const;
    const CameraLayout& talkCamera() const { return m_talkCamera; }

private:
    QList<Slide> m_slides;
    SlideTheme m_theme = SlideTheme::Warm;
    CameraLayout m_talkCamera = CameraLayout::defaultCircle();
    std::optional<QString> m_assets;
};

} // namespace velmora
