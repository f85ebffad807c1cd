#pragma once

#include "app/mainwindow/ScriptWorkspace.h"
#include "app/studio/ThumbnailCache.h"

#include <QObject>

namespace velmora {

class FolderReveal;
class MediaEngine;

// The studio's screens of the script workspace: the studio tab with the camera stage and the
// takes tab with the gallery, and what they share: one cache of take frames, and the file manager that reveals a take's
// movie. This must outlive every screen it made.
class StudioFaces final : public QObject {
    Q_OBJECT
public:
    StudioFaces(MediaEngine& media, FolderReveal& reveal, QObject* parent = nullptr);

    // The faces for VelmoraApplication::Options::faces.
    WorkspaceFaces faces();
    ThumbnailCache& thumbnails() { return m_thumbnails; }

private:
    void reveal(const QUrl& movie);

    FolderReveal& m_reveal;
    ThumbnailCache m_thumbnails;
};

} // namespace velmora
