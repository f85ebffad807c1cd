#pragma once

#include "PrompterCore/documents/Talk.h"
#include "PrompterCore/stores/ArrayFileStore.h"

#include "platform/clock/Clock.h"
#include "platform/files/SafeFile.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmora {

// Every talk of the user, kept in "talks.json" as one JSON array, newest first by first save,
// and the assets folder of each talk, where its slide pictures lie: the folder of "talks.json",
// then "talks", then the talk's id in upper case.
//
// Loading, saving and removing work as for every ArrayFileStore; a missing file seeds the sample
// talk. Dates are read as internet date-time text only; a talk read without its dates gets the
// clock's time.
//
// A slide's picture name comes from outside (imported files, the AI tools, a hand-edited file):
// every reader of slide pictures turns it into a path through imagePath(), never by joining it
// to the folder itself.
class TalkStore final : public ArrayFileStore<Talk> {
    Q_OBJECT

public:
    static constexpr const char* fileName = "talks.json";

    // The store over `filePath`; nothing is created until the first write, which makes the
    // missing folders. `clock` stamps every save and dates a talk read without its dates.
    TalkStore(const QString& filePath, Clock& clock, QObject* parent = nullptr);
    ~TalkStore() override;

    // remove() leaves the talk's assets folder on disk.

    // The assets folder of the talk `talkId`, whether or not such a talk exists. Reads and
    // creates nothing; safe from any thread.
    QString assetsDirectory(const QUuid& talkId) const;
    // Creates the assets folder of `talkId` (and the "talks" folder above it) where missing,
    // readable by the user alone; gives its path. Fails (Unwritable) when it cannot be made or
    // something else stands at its path. Safe from any thread.
    FileResult<QString> makeAssetsDirectory(const QUuid& talkId) const;
    // The file `imageName` inside the assets folder of `talkId`; nothing unless the name is a
    // plain file name. Reads nothing; safe from any thread.
    std::optional<QString> imagePath(const QUuid& talkId, QStringView imageName) const;

    // A name that stays inside the folder it is joined to: not empty, not "." or "..", and
    // without "/", "\" or NUL.
    static bool isPlainFileName(QStringView name);
};

} // namespace velmora
