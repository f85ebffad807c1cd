#pragma once

#include "PrompterCore/stores/JsonArrayFile.h"
#include "platform/foundation/Result.h"

#include "platform/logging/Logging.h"

#include <QJsonArray>
#include <QList>

#include <functional>
#include <optional>
#include <utility>

namespace velmora {

// The in-memory list of a store kept in one JSON array file. `T` has
// `QJsonObject toJson() const` and `static Result<T> fromJson(const QJsonValue&)`.
//
// The file is read once, on first use: a missing file is seeded; a file that cannot be decoded
// (not JSON, not an array, or one bad element) is moved aside and then seeded. A file that exists
// but cannot be read, or that cannot be decoded and could not be moved aside, is never
// overwritten: the list stays unloaded, every change is refused, and the next call reads again.
// Once loaded, the list in memory is the truth and every change rewrites the whole file; a failed
// write keeps the changed list in memory and the next change writes it again.
//
// Not thread-safe: the owning store runs every call on its own serial queue. Only the two error
// accessors may be called from other threads.
template<typename T> class JsonArrayStore {
public:
    using Seed = std::function<QList<T>()>;

    JsonArrayStore(QString path, Seed seed)
        : m_file(std::move(path))
        , m_seed(std::move(seed))
    {
    }

    const QString& path() const { return m_file.path(); }

    // The current list, or std::nullopt when the file is there but cannot be used.
    std::optional<QList<T>> load()
    {
        if (m_list)
            return m_list;
        JsonArrayFile::ReadResult read = m_file.read();
        using Status = JsonArrayFile::ReadResult::Status;
        if (read.status == Status::Ok) {
            Result<QList<T>> decoded = decode(read.array);
            if (decoded) {
                m_file.setReadError({});
                m_list = std::move(decoded).value();
                return m_list;
            }
            read.status = Status::Undecodable;
            read.error = decoded.detail();
        }
        if (read.status == Status::Undecodable && !m_file.moveAside(read.error)) {
            m_file.setReadError(
                QStringLiteral("%1 cannot be decoded (%2) and could not be moved aside").arg(path(), read.error));
            return std::nullopt;
        }
        if (read.status == Status::Unreadable) {
            m_file.setReadError(QStringLiteral("%1 cannot be read: %2").arg(path(), read.error));
            return std::nullopt;
        }
        m_file.setReadError({});
        m_list = m_seed();
        m_file.write(encode(*m_list));
        return m_list;
    }

    // Loads the list and lets `edit` change it; `edit` returns whether it changed anything, and
    // only then is the file rewritten. Returns the list after the edit, or std::nullopt (and
    // nothing changes) when the file cannot be used.
    template<typename Edit> std::optional<QList<T>> change(Edit&& edit)
    {
        if (!load()) {
            const QString why = m_file.readError();
            qCWarning(lcFiles) << "change not saved:" << why;
            m_file.setWriteError(QStringLiteral("Not saved: %1").arg(why));
            return std::nullopt;
        }
        if (std::forward<Edit>(edit)(*m_list))
            m_file.write(encode(*m_list));
        return m_list;
    }

    // Why the file could not be used when last read; empty when it could.
    QString readError() const { return m_file.readError(); }
    // Why the last write failed or a change was refused; empty after a successful write.
    QString lastWriteError() const { return m_file.lastWriteError(); }

    static QJsonArray encode(const QList<T>& list)
    {
        QJsonArray array;
        for (const T& item : list)
            array.append(item.toJson());
        return array;
    }

    static Result<QList<T>> decode(const QJsonArray& array)
    {
        QList<T> list;
        list.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            Result<T> item = T::fromJson(array.at(i));
            if (!item) {
                qCWarning(lcFiles) << "element" << i << "cannot be decoded:" << item.detail();
                return Result<QList<T>>::failure(CommonFailure::Invalid, item.detail());
            }
            list.append(std::move(item).value());
        }
        return Result<QList<T>>(std::move(list));
    }

private:
    JsonArrayFile m_file;
    Seed m_seed;
    std::optional<QList<T>> m_list;
};

} // namespace velmora
