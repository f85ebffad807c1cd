#pragma once

#include "platform/concurrency/SerialQueue.h"
#include "platform/files/FileStore.h"

#include <QCoro/QCoroTask>

#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

// Learned words per minute per language, kept in "pace.json". Its calls run one at a time on a
// queue of its own and are awaited from the caller's thread. One profile per file: the
// application builds it once and hands it on by reference.
//
// No call reports an error to its caller: an accepted pace is signalled by changed, a write that
// failed or was refused by writeFailed (and kept in lastWriteError()); the pace stays in memory
// and is written with the next accepted one.
//
// Another process may share the file: a write takes a lock file beside "pace.json", reads the
// file again and changes only the languages this profile recorded, so a pace learned elsewhere
// is never lost. A file that exists but cannot be decoded is moved aside before the first write
// (signalled by movedAside); one that cannot be read at all is never written over. A pace outside
// 60 to 260 in the file is read as absent.
class PaceProfile final : public FileStore {
    Q_OBJECT

public:
    // The profile over `filePath`; nothing is created until the first accepted pace, which makes
    // the missing folders.
    explicit PaceProfile(const QString& filePath, QObject* parent = nullptr);
    // The same, for a local file URL.
    explicit PaceProfile(const QUrl& fileUrl, QObject* parent = nullptr);
    ~PaceProfile() override;

    // The learned pace of `languageCode`'s language, or nothing.
    QCoro::Task<std::optional<int>> wpm(QString languageCode);
    // Stores a plausible pace (60 to 260 inclusive) for `languageCode`'s language and writes the
    // file; any other pace is ignored.
    QCoro::Task<> record(int wpm, QString languageCode);

    QString filePath() const { return m_path; }

    // The table a "pace.json" holds: an object whose every member is an integer, anything else
    // being undecodable (nothing). A pace outside 60 to 260 is read as absent, as record() would
    // never have stored it.
    static std::optional<QMap<QString, int>> decode(const QByteArray& data);

    // The first two characters of a language code, lower-cased: "sv-SE" and "SV" give "sv".
    static QString languageKey(const QString& languageCode);

    static constexpr double defaultWPM = 140;
    static constexpr int minimumWPM = 60;
    static constexpr int maximumWPM = 260;
    static constexpr const char* fileName = "pace.json";

private:
    void load();
    std::optional<int> wpmNow(const QString& languageCode);
    void recordNow(int wpm, const QString& languageCode);
    void persist();
    // The reason a write did not happen, or an empty text when it did.
    QString writeFile();

    const QString m_path;
    QMap<QString, int> m_paces;
    // Languages recorded here whose write has not reached the file yet.
    QSet<QString> m_unsaved;
    // Last member: destroyed first, so queued calls finish while the state above still exists.
    SerialQueue m_queue;
};

} // namespace velmora
