#pragma once

#include <avahi-common/watch.h>

#include <QObject>

namespace velmora {

// Runs the Avahi client library on the Qt event loop of the thread that creates it: Avahi's file
// watches become QSocketNotifiers and its timeouts single-shot QTimers. Every Avahi object made
// over api() must be freed before the poll, on the same thread.
class AvahiQtPoll {
public:
    AvahiQtPoll();
    ~AvahiQtPoll();

    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* api() const { return &m_api; }

private:
    AvahiPoll m_api;
    // Parent of every notifier and timer, so none outlives the poll even when its deferred
    // deletion has not run yet.
    QObject m_owner;
};

} // namespace velmora
