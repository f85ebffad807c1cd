/*
 * Keeps the latest read error and write error under one mutex and turns reports from any thread
 * into signals on the store's own thread. The text is stored before its signal goes out; in
 * reportRead() and reportWrite() an empty text clears the error and emits nothing.
 */
#include "platform/files/FileStore.h"

#include <QMutexLocker>
#include <QThread>

namespace velmora {

FileStore::FileStore(QObject* parent)
    : QObject(parent)
{
}

FileStore::~FileStore() = default;

QString FileStore::readError() const
{
    const QMutexLocker locker(&m_errorMutex);
    return m_readError;
}

QString FileStore::lastWriteError() const
{
    const QMutexLocker locker(&m_errorMutex);
    return m_writeError;
}

void FileStore::reportRead(const QString& error)
{
    {
        // The lock ends with this block, before the signal: on the store's own thread a slot can
        // run at once, and one that calls readError() would wait forever on this non-recursive
        // mutex.
        const QMutexLocker locker(&m_errorMutex);
        m_readError = error;
    }
    if (!error.isEmpty())
        emitOnOwnThread(&FileStore::readFailed, error);
}

void FileStore::reportWrite(const QString& error)
{
    {
        const QMutexLocker locker(&m_errorMutex);
        m_writeError = error;
    }
    if (!error.isEmpty())
        emitOnOwnThread(&FileStore::writeFailed, error);
}

void FileStore::reportMovedAside(const QString& file, const QString& copy, const QString& reason)
{
    const QString error
        = QStringLiteral("%1 could not be decoded (%2) and was moved aside to %3").arg(file, reason, copy);
    {
        const QMutexLocker locker(&m_errorMutex);
        m_readError = error;
    }
    emitOnOwnThread(&FileStore::movedAside, file, copy);
}

void FileStore::reportChanged()
{
    emitOnOwnThread(&FileStore::changed);
}

template<typename Signal, typename... Args> void FileStore::emitOnOwnThread(Signal signal, Args... args)
{
    // On the store's thread the emission is immediate. Elsewhere the arguments are captured by
    // value, since the caller's strings may be gone by delivery.
    if (QThread::currentThread() == thread()) {
        (this->*signal)(args...);
        return;
    }
    // Dropped with the store when it is destroyed before the event is delivered.
    QMetaObject::invokeMethod(
        this, [this, signal, args...] { (this->*signal)(args...); }, Qt::QueuedConnection);
}

} // namespace velmora
