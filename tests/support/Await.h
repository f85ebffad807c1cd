#pragma once

#include <QCoreApplication>

#include <QCoro/QCoroTask>

#include <utility>

namespace velmora::test {

// Runs the task to its end, then delivers what its work posted to this thread (a store's
// signals), and gives the task's result.
template<typename T> T await(QCoro::Task<T>&& task)
{
    T result = QCoro::waitFor(std::move(task));
    QCoreApplication::sendPostedEvents();
    return result;
}

inline void await(QCoro::Task<>&& task)
{
    QCoro::waitFor(std::move(task));
    QCoreApplication::sendPostedEvents();
}

} // namespace velmora::test
