#pragma once

#include "app/publishing/CorvaneResumeMetadataStore.h"

#include "platform/clock/VirtualClock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace velmora::test {

// Resume records kept in memory, by request fingerprint.
class MemoryResumeStore final : public CorvaneResumeMetadataStore {
public:
    std::optional<CorvaneResumeMetadata> load(const QString& fingerprint) override
    {
        const auto found = records.constFind(fingerprint);
        return found == records.constEnd() ? std::nullopt : std::optional(*found);
    }
    void save(const CorvaneResumeMetadata& metadata) override { records.insert(metadata.requestFingerprint, metadata); }
    void remove(const QString& fingerprint) override { records.remove(fingerprint); }

    QHash<QString, CorvaneResumeMetadata> records;
};

// Virtual time that keeps the length of every wait begun on it, and can act once a wait ends.
class RecordingClock final : public Clock {
public:
    QDateTime now() const override { return time.now(); }
    Duration elapsed() const override { return time.elapsed(); }
    QCoro::Task<> sleep(Duration duration) override
    {
        waits.push_back(std::chrono::duration<double>(duration).count());
        auto waiting = time.sleep(duration);
        co_await std::move(waiting);
        if (afterWait)
            afterWait(int(waits.size()));
    }
    int pendingCount() const { return time.pendingCount(); }
    bool runNext() { return time.runNext(); }

    VirtualClock time;
    // The lengths of the waits begun so far, in seconds.
    std::vector<double> waits;
    // Called with the number of waits begun so far, when one ends.
    std::function<void(int)> afterWait;
};

// Turns the event loop, and runs the uploads' waits on the virtual `clock` (a VirtualClock or a
// RecordingClock), until `done`; then delivers what the last step posted.
template<typename SteppedClock> void runUntil(SteppedClock& clock, const std::function<bool()>& done)
{
    QTimer heartbeat;
    heartbeat.start(10);
    while (!done()) {
        if (clock.pendingCount() > 0)
            clock.runNext();
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::sendPostedEvents();
}

} // namespace velmora::test
