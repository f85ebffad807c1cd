#pragma once

#include <QString>

namespace velmora {

// Where the application keeps its files.
class AppPaths {
public:
    // The data folder: the generic data location + "/Tindrel" (scripts.json, talks.json,
    // pace.json, the talks' assets folders). Not created here.
    static QString dataDir();
    // The data folder with `name` appended as a folder.
    static QString dataDir(const QString& name);
    // The user's videos folder (XDG), where the take library lives.
    static QString moviesDir();
    // The take folders' parent: the XDG videos folder + "/Velmora".
    static QString videosDir();
    // Creates `path` with its missing parents; true when it exists afterwards.
    static bool ensureDir(const QString& path);

    static constexpr const char* dataFolderName = "Tindrel";
};

} // namespace velmora
