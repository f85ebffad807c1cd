#pragma once

#include "PrompterCore/documents/Talk.h"
#include "PrompterCore/stores/JsonArrayStore.h"

#include "platform/clock/Clock.h"
#include "platform/concurrency/SerialQueue.h"
#include "platform/files/FileStore.h"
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
// Built like the script store: operations run one at a time off the calling thread and are
// awaited; none reports an error to its caller. A failed or refused write is signalled by
// writeFailed, a file that cannot be used by readFailed, every change of the list by changed. A
// missing file seeds the sample talk; an undecodable one is moved aside first; one that exists
// but cannot be read is left as it is. Dates are read as internet date-time text only.
//
// A slide's picture name comes from outside (imported files, the AI tools, a hand-edited file):
// every reader of slide pictures turns it into a path through imagePath(), never by joining it
// to the folder itself.
class TalkStore final : public FileStore {
    Q_OBJECT

public:
    static constexpr const char* fileName = "talks.json";

    // The store over `filePath`; nothing is created until the first write, which makes the
    // missing folders. `clock` stamps every save and dates a talk read without its dates.
    TalkStore(const QString& filePath, Clock& clock, QObject* parent = nullptr);
    ~TalkStore() override;

    const QString& filePath() const { return m_talks.path(); }

    // The whole list; the file is read only the first time.
    QCoro::Task<QList<Talk>> load();
    // Saves `talk` stamped with the current time as its `updatedAt`: in place of the first talk
    // with its id, or first in the list when the id is new. Returns the whole list.
    QCoro::Task<QList<Talk>> upsert(Talk talk);
    // Removes every talk with `id` and rewrites the file, also when none was there. The talk's
    // assets folder stays on disk.
    QCoro::Task<QList<Talk>> remove(QUuid id);
    // Completes once every operation called before it has run.
    QCoro::Task<> drain();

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

private:
    QList<Talk> upsertNow(Talk talk);

    Clock& m_clock;
    JsonArrayStore<Talk> m_talks;
    // Last, so that it is destroyed first and no queued work outlives the list.
    SerialQueue m_queue;
};

} // namespace velmora
