#pragma once

#include "PrompterCore/stores/JsonArrayFile.h"

#include "platform/files/FileStore.h"
#include "platform/foundation/Result.h"
#include "platform/logging/Logging.h"

#include <QJsonArray>
#include <QList>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace velmora {

// The in-memory list of a store kept in one JSON array file. `T` has `QJsonObject toJson() const`;
// the store's decoder reads each element.
//
// The file is read once, on first use: a missing file is seeded; a file that cannot be decoded
// (not JSON, not an array, or one bad element) is moved aside and then seeded. A file that exists
// but cannot be read, or that cannot be decoded and could not be moved aside, is never
// overwritten: the list stays unloaded, every change is refused, and the next call reads again.
// Once loaded, the list in memory is the truth and every change rewrites the whole file; a failed
// write keeps the changed list in memory and the next change writes it again.
//
// Every outcome is told to the owning store's FileStore side: failed reads, a file moved aside
// (its read error then stays set, naming the file and the copy), failed or refused writes, and
// changes of the list.
//
// Not thread-safe: the owning store runs every call on its own serial queue.
template<typename T> class JsonArrayStore {
public:
    using Seed = std::function<QList<T>()>;
    using Decoder = std::function<Result<T>(const QJsonValue&)>;

    JsonArrayStore(QString path, Seed seed, FileStore& reports, Decoder decoder)
        : m_file(std::move(path))
        , m_seed(std::move(seed))
        , m_decoder(std::move(decoder))
        , m_reports(reports)
    {
    }

    const QString& path() const { return m_file.path(); }

    // The current list, or std::nullopt when the file is there but cannot be used.
    std::optional<QList<T>> load()
    {
        if (m_list)
            return m_list;
        FileResult<QJsonArray> read = m_file.read();
        FileResult<QList<T>> decoded = read ? decode(read.value()) : read.template forward<QList<T>>();
        if (decoded) {
            m_reports.reportRead();
            m_list = std::move(decoded).value();
            return m_list;
        }
        std::optional<QString> movedTo;
        switch (decoded.failure().kind) {
        case FileFailure::Missing:
            break;
        case FileFailure::Undecodable: {
            FileResult<QString> moved = m_file.moveAside(decoded.detail());
            if (!moved) {
                m_reports.reportRead(QStringLiteral("%1 cannot be decoded (%2) and could not be moved aside")
                                         .arg(path(), decoded.detail()));
                return std::nullopt;
            }
            movedTo = std::move(moved).value();
            break;
        }
        case FileFailure::Unreadable:
        case FileFailure::Unwritable:
            m_reports.reportRead(decoded.detail());
            return std::nullopt;
        }
        m_list = m_seed();
        write();
        // Told after the seed is written, so the user hears of the copy with the new file in place.
        if (movedTo)
            m_reports.reportMovedAside(path(), *movedTo, decoded.detail());
        else
            m_reports.reportRead();
        return m_list;
    }

    // Loads the list and lets `edit` change it; `edit` returns whether it changed anything, and
    // only then is the file rewritten. Returns the list after the edit, or std::nullopt (and
    // nothing changes) when the file cannot be used.
    template<typename Edit> std::optional<QList<T>> change(Edit&& edit)
    {
        if (!load()) {
            const QString why = m_reports.readError();
            qCWarning(lcFiles) << "change not saved:" << why;
            m_reports.reportWrite(QStringLiteral("Not saved: %1").arg(why));
            return std::nullopt;
        }
        if (std::forward<Edit>(edit)(*m_list)) {
            m_reports.reportChanged();
            write();
        }
        return m_list;
    }

    // Saves `item` in place of the first element with its id, or first in the list when the id is
    // new. `T` has a `QUuid id`.
    std::optional<QList<T>> upsert(const T& item)
    {
        return change([&](QList<T>& list) {
            const auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return e.id == item.id; });
            if (it != list.end())
                *it = item;
            else
                list.prepend(item);
            return true;
        });
    }

    // Removes every element with `id`; the file is rewritten also when none was there.
    std::optional<QList<T>> remove(const QUuid& id)
    {
        return change([&](QList<T>& list) {
            list.removeIf([&](const T& e) { return e.id == id; });
            return true;
        });
    }

    static QJsonArray encode(const QList<T>& list)
    {
        QJsonArray array;
        for (const T& item : list)
            array.append(item.toJson());
        return array;
    }

    // Undecodable when any element is.
    FileResult<QList<T>> decode(const QJsonArray& array) const { return decode(array, m_decoder); }
    static FileResult<QList<T>> decode(const QJsonArray& array, const Decoder& decoder)
    {
        QList<T> list;
        list.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            Result<T> item = decoder(array.at(i));
            if (!item) {
                qCWarning(lcFiles) << "element" << i << "cannot be decoded:" << item.detail();
                return FileResult<QList<T>>::failure(FileFailure::Undecodable, item.detail());
            }
            list.append(std::move(item).value());
        }
        return FileResult<QList<T>>(std::move(list));
    }

private:
    void write()
    {
        const FileResult<void> written = m_file.write(encode(*m_list));
        m_reports.reportWrite(written.detail());
    }

    JsonArrayFile m_file;
    Seed m_seed;
    Decoder m_decoder;
    FileStore& m_reports;
    std::optional<QList<T>> m_list;
};

} // namespace velmora
