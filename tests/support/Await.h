#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

namespace velmora::test {

// Runs the task to its end, then delivers what its work posted to this thread (a store's
// signals), and gives the task's result. The result needs no default value (a Result does not
// have one).
template<typename T> T await(QCoro::Task<T>&& task)
{
    std::optional<T> result;
    QEventLoop loop;
    const auto run = [&]() -> QCoro::Task<> {
        result.emplace(co_await std::move(task));
        loop.quit();
    };
    QCoro::Task<> running = run();
    if (!result)
        loop.exec();
    QCoreApplication::sendPostedEvents();
    return std::move(*result);
}

inline void await(QCoro::Task<>&& task)
{
    QCoro::waitFor(std::move(task));
    QCoreApplication::sendPostedEvents();
}

} // namespace velmora::test
