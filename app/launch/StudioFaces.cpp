/*
 * Supplies the widgets of two workspace tabs as factories, which run when a screen is needed. Each
 * asks the application model for the script's studio and builds its screen on it, handing over the
 * shared thumbnails and a callback that leads to reveal().
 */
#include "app/launch/StudioFaces.h"

#include "app/settings/FolderReveal.h"
#include "app/shell/AppModel.h"
#include "app/studio/StudioContent.h"
#include "app/studio/StudioModel.h"
#include "app/studio/TakesGallery.h"

#include "platform/logging/Logging.h"

#include <QFileInfo>
#include <QUrl>

namespace velmora {

StudioFaces::StudioFaces(MediaEngine& media, FolderReveal& reveal, QObject* parent)
    : QObject(parent)
    , m_reveal(reveal)
    , m_thumbnails(media)
{
}

void StudioFaces::reveal(const QUrl& movie)
{
    // Only a movie that is there is shown: the views never make, move or delete take files.
    const QString path = movie.toLocalFile();
    // A folder at that path counts as gone too, because isFile() holds only for a file or a link
    // to one.
    if (!movie.isLocalFile() || !QFileInfo(path).isFile()) {
        qCInfo(lcApp).noquote() << "the take's movie is gone:" << path;
        return;
    }
    m_reveal.reveal(path);
}

WorkspaceFaces StudioFaces::faces()
{
    WorkspaceFaces faces;
    faces.insert(WorkspaceTab::Studio, [this](AppModel& app, const Script& script, QWidget* parent) -> QWidget* {
        // The cast gives null when the script's studio is of another kind than SystemStudios
        // makes; the tab then gets an empty widget, so the caller still receives a page.
        auto* studio = qobject_cast<StudioModel*>(&app.studio(script));
        if (!studio)
            return new QWidget(parent);
        return new StudioContent(
            *studio, app, studio->clock(), m_thumbnails, [this](const QUrl& movie) { reveal(movie); }, parent);
    });
    faces.insert(WorkspaceTab::Tagningar, [this](AppModel& app, const Script& script, QWidget* parent) -> QWidget* {
        auto* studio = qobject_cast<StudioModel*>(&app.studio(script));
        if (!studio)
            return new QWidget(parent);
        return new TakesGallery(
            *studio, m_thumbnails, [this](const QUrl& movie) { reveal(movie); }, parent);
    });
    return faces;
}

} // namespace velmora
