#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <utility>

namespace velmora {

// Lets a task run on without anyone awaiting it. The task itself must check, after every
// co_await, that what it works on still exists (a TaskSlot ticket or a QPointer); `then`, when
// given, runs on the task's result only while `context` still exists.
//
//     detach(model->stop(), model);                         // nothing to do afterwards
//     detach(store.load(), this, [this](QList<Script> s) { show(s); });
template<typename T> void detach(QCoro::Task<T>&& task, QObject* context)
{
    QCoro::connect(std::move(task), context, [] {});
}

template<typename T, typename Then> void detach(QCoro::Task<T>&& task, QObject* context, Then&& then)
{
    QCoro::connect(std::move(task), context, std::forward<Then>(then));
}

} // namespace velmora
