#pragma once

#include <QDateTime>
#include <QString>

namespace velmora {

// Where takes live and what their files are called. The take library is one folder, "Velmora",
// in the user's videos folder; every script or talk title has a folder of its own in it (named
// by the title's slug), and every file of a take is named from the take's stem
// ("tagning-yyyyMMdd-HHmmss", with "-2", "-3" ... when that stem is taken). Names are compared in
// Unicode NFC, so a title or a file copied in decomposed form still matches.
class TakeFolders {
public:
    // The longest slug in UTF-8 bytes: file systems refuse names past 255 bytes, and a longer
    // title would make every take of it fail.
    static constexpr int maximumSlugBytes = 200;

    // The library folder in `moviesDir`: moviesDir + "/Velmora". When nothing is there yet but
    // an older "Tindrel" folder is, that folder is moved to the new name once (a failed move is
    // ignored). Nothing is created.
    static QString libraryFolder(const QString& moviesDir);

    // The folder name of a title: lower case; each user-perceived character that is a letter or
    // a number stays, every other becomes "-", and runs of "-" become one; nothing is trimmed.
    // An empty result is "manus". Cut on a character boundary to at most maximumSlugBytes.
    static QString slug(const QString& title);

    // The take folder of a title in the library folder. Not created here.
    static QString takesDirectory(const QString& libraryFolder, const QString& title);

    // The file name of a take started at `start` (local time) in `folder`:
    // "tagning-yyyyMMdd-HHmmss.mov", or with "-2", "-3" ... before ".mov" when any file of that
    // stem is already there (its movie or any side file or version), so two takes started in the
    // same second never share files.
    static QString newTakeFileName(const QString& folder, const QDateTime& start);
};

} // namespace velmora
