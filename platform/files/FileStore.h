#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

namespace velmora {

// What a store kept in a file tells the user interface, the same for every store: that its
// content changed, that a write failed or a change was refused (the store keeps what it can in
// memory and tries again with the next change), that its file exists but cannot be used, and
// that its file could not be decoded and was moved aside (the user is told where the copy is).
//
// A store derives from it and lives on the main thread; its work runs on a queue of its own,
// which reports through the report...() calls. Those may be made from any thread: the signals
// are always emitted on the store's own thread, so a receiver never runs on the store's queue.
// The two error accessors are safe from any thread.
class FileStore : public QObject {
    Q_OBJECT

public:
    ~FileStore() override;

    // Why the file could not be used when last read; empty when it could. After a move aside it
    // names the file and the copy, and stays set for the store's life.
    QString readError() const;
    // Why the last write failed or the last change was refused; empty after a successful write.
    QString lastWriteError() const;

    // For the store's own work. A read that succeeded clears the read error; one that failed
    // keeps its reason and signals readFailed.
    void reportRead(const QString& error = {});
    // A write that succeeded clears the write error; one that failed, or a change that was
    // refused, keeps its reason and signals writeFailed.
    void reportWrite(const QString& error = {});
    // `file` could not be decoded (`reason`) and was moved aside to `copy`; keeps a read error
    // naming both and signals movedAside (not readFailed: the store goes on with a new file).
    void reportMovedAside(const QString& file, const QString& copy, const QString& reason);
    // The content in memory changed; signals changed.
    void reportChanged();

signals:
    void changed();
    void writeFailed(const QString& error);
    void readFailed(const QString& error);
    // `file` could not be decoded and now lies at `copy`; what the store holds was started again
    // without it. The application tells the user which file it was and where the copy is kept.
    void movedAside(const QString& file, const QString& copy);

protected:
    explicit FileStore(QObject* parent = nullptr);

private:
    // Emits `signal` with `args` on this object's thread.
    template<typename Signal, typename... Args> void emitOnOwnThread(Signal signal, Args... args);

    mutable QMutex m_errorMutex;
    QString m_readError;
    QString m_writeError;
};

} // namespace velmora
