#pragma once

#include "PrompterCore/stores/JsonArrayStore.h"

#include "platform/clock/Clock.h"
#include "platform/concurrency/SerialQueue.h"
#include "platform/files/FileStore.h"
#include "platform/logging/Logging.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <utility>

namespace velmora {

// A store of one kind of document kept in one JSON array file, newest first by first save: the
// part the script store and the talk store share. `T` has a `QUuid id`, a `QDateTime updatedAt`,
// which every save sets from the clock, and `bool hasStorableDates() const`: an item whose dates
// could not be read back is refused, since it would make the whole file undecodable at the next
// start.
//
// Operations run one at a time off the calling thread and are awaited; none reports an error to
// its caller. A failed or refused write is signalled by writeFailed (and kept in
// lastWriteError()), a file that cannot be used by readFailed (and readError()); every change of
// the list by changed. A missing file seeds the sample; an undecodable one is moved aside first.
// A file that exists but cannot be read is left as it is: operations then return an empty list,
// make no change, and read it again next time.
template<typename T> class ArrayFileStore : public FileStore {
public:
    const QString& filePath() const { return m_items.path(); }

    // The whole list; the file is read only the first time.
    QCoro::Task<QList<T>> load()
    {
        return m_queue.run([this] { return m_items.load().value_or(QList<T>()); });
    }
    // Saves `item` stamped with the current time as its `updatedAt`: in place of the first item
    // with its id, or first in the list when the id is new. Returns the whole list. An item whose
    // creation date cannot be stored is refused (writeFailed) and changes nothing.
    QCoro::Task<QList<T>> upsert(T item)
    {
        return m_queue.run([this, item = std::move(item)]() mutable {
            item.updatedAt = m_clock.now();
            if (refuseUnstorable(item))
                return m_items.load().value_or(QList<T>());
            return m_items.upsert(item).value_or(QList<T>());
        });
    }
    // Removes every item with `id` and rewrites the file, also when none was there.
    QCoro::Task<QList<T>> remove(QUuid id)
    {
        return m_queue.run([this, id] { return m_items.remove(id).value_or(QList<T>()); });
    }
    // Completes once every operation called before it has run.
    QCoro::Task<> drain()
    {
        return m_queue.run([] {});
    }

protected:
    // Nothing is created until the first write, which makes the missing folders.
    ArrayFileStore(const QString& filePath, Clock& clock, typename JsonArrayStore<T>::Seed seed,
        typename JsonArrayStore<T>::Decoder decoder, QObject* parent)
        : FileStore(parent)
        , m_clock(clock)
        , m_items(filePath, std::move(seed), *this, std::move(decoder))
    {
    }

    // True, with the refusal reported as a failed write, when `item` has a date that could not be
    // read back; the file then keeps what it held.
    bool refuseUnstorable(const T& item)
    {
        if (item.hasStorableDates())
            return false;
        const QString why = QStringLiteral("Not saved: %1 in %2 has a date outside the years 0001 to 9999")
                                .arg(item.id.toString(QUuid::WithoutBraces).toUpper(), filePath());
        qCWarning(lcFiles).noquote() << why;
        reportWrite(why);
        return true;
    }

    Clock& m_clock;
    JsonArrayStore<T> m_items;
    // Last, so that it is destroyed first and no queued work outlives the list.
    SerialQueue m_queue;
};

} // namespace velmora
