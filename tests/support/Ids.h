#pragma once

#include <QList>
#include <QUuid>

namespace velmora::test {

// The ids of documents (scripts, talks, slides), in list order.
template<typename T> QList<QUuid> ids(const QList<T>& items)
{
    QList<QUuid> result;
    result.reserve(items.size());
    for (const T& item : items)
        result.append(item.id);
    return result;
}

} // namespace velmora::test
