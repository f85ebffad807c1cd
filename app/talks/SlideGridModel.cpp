/*
 * Serves a talk's slides as list rows and keeps its own copy of the slides, theme, camera and
 * assets folder. setTalk() compares the new talk with that copy and either resets the model or
 * reports single rows as changed, so views keep their selection and scroll position through plain
 * edits.
 */
#include "app/talks/SlideGridModel.h"

#include <algorithm>

namespace velmora {

SlideGridModel::SlideGridModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void SlideGridModel::setTalk(const Talk& talk, std::optional<QString> assets)
{
    // Rows match only with the same ids in the same order; adding, removing or moving a slide
    // resets the model.
    const bool sameRows = talk.slides.size() == m_slides.size()
        && std::equal(talk.slides.begin(), talk.slides.end(), m_slides.begin(),
            [](const Slide& a, const Slide& b) { return a.id == b.id; });
    if (!sameRows) {
        beginResetModel();
        m_slides = talk.slides;
        m_theme = talk.theme;
        m_talkCamera = talk.camera;
        m_assets = std::move(assets);
        endResetModel();
        return;
    }
    // Compared before the members below are overwritten and `assets` is moved from. These values
    // are shared, so a change in one touches every row.
    const bool everyRow = talk.theme != m_theme || talk.camera != m_talkCamera || assets != m_assets;
    m_theme = talk.theme;
    m_talkCamera = talk.camera;
    m_assets = std::move(assets);
    for (qsizetype row = 0; row < talk.slides.size(); ++row) {
        if (!everyRow && talk.slides[row] == m_slides[row])
            continue;
        // Stored before the signal, since views read the row back while handling it.
        m_slides[row] = talk.slides[row];
        const QModelIndex at = index(int(row));
        emit dataChanged(at, at);
    }
}

void SlideGridModel::clear()
{
    if (m_slides.isEmpty())
        return;
    beginResetModel();
    m_slides.clear();
    endResetModel();
}

int SlideGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_slides.size());
}

QVariant SlideGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_slides.size())
        return {};
    const Slide& slide = m_slides[index.row()];
    if (role == Qt::DisplayRole)
        return slide.heading;
    if (role == Qt::UserRole)
        return slide.id.toString(QUuid::WithoutBraces).toUpper();
    return {};
}

SlideCanvas SlideGridModel::canvas(int row) const
{
    return SlideCanvas(m_slides.value(row), m_theme, m_assets);
}

std::optional<CameraLayout> SlideGridModel::camera(int row) const
{
    return row >= 0 && row < m_slides.size() ? m_slides[row].camera : std::nullopt;
}

} // namespace velmora
