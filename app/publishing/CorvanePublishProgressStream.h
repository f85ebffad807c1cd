#pragma once

#include "app/platform/CorvanePublishStream.h"
#include "app/publishing/CorvanePublishProgress.h"

#include <stop_token>

namespace velmora {

// The reader's end of one publication: progressed() for every step, in the order the work made
// them, then one finished(). Steps are handed over through the event loop, so a reader that
// connects right after the publication began misses none. Destroying the stream stops the work
// at its next test. Main thread only.
class CorvanePublishProgressStream final : public CorvanePublishStream {
    Q_OBJECT

public:
    using CorvanePublishStream::CorvanePublishStream;
    ~CorvanePublishProgressStream() override { m_stop.request_stop(); }

    std::stop_token stopToken() const { return m_stop.get_token(); }

    // Queued behind every step handed over before.
    void deliver(const CorvanePublishProgress& progress);
    void close(const std::optional<CorvaneError>& error);

signals:
    void progressed(const velmora::CorvanePublishProgress& progress);

private:
    std::stop_source m_stop;
};

} // namespace velmora
