// ctest-labels: architecture
#include "platform/concurrency/TaskSlot.h"
#include "platform/clock/VirtualClock.h"
#include "platform/concurrency/Detach.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace velmora;

namespace {

// A model with one kind of delayed work: each request waits, then records its number, unless a
// newer request, a cancellation or the model's end came first.
class Delayed : public QObject {
public:
    explicit Delayed(Clock& clock)
        : m_clock(clock)
    {
    }

    void request(int number, std::vector<int>* done) { detach(work(number, done), this); }
    void cancel() { m_slot.cancel(); }

private:
    QCoro::Task<> work(int number, std::vector<int>* done)
    {
        const TaskSlot::Ticket ticket = m_slot.begin();
        co_await m_clock.sleep(seconds(1));
        if (!ticket)
            co_return;
        done->push_back(number);
    }

    Clock& m_clock;
    TaskSlot m_slot;
};

} // namespace

TEST(TaskSlotTest, ANewerTaskSupersedesTheOlderOne)
{
    VirtualClock clock;
    Delayed model(clock);
    std::vector<int> done;
    model.request(1, &done);
    clock.advance(seconds(0.5));
    model.request(2, &done);
    clock.advance(seconds(5));
    EXPECT_EQ(done, std::vector<int> { 2 });
}

TEST(TaskSlotTest, CancellingAndTheOwnersEndStopThePendingTask)
{
    VirtualClock clock;
    std::vector<int> done;
    {
        Delayed model(clock);
        model.request(1, &done);
        model.cancel();
        clock.advance(seconds(5));
        EXPECT_TRUE(done.empty());

        model.request(2, &done);
    }
    // The model is gone before its task wakes: the ticket says so and nothing is touched.
    clock.advance(seconds(5));
    EXPECT_TRUE(done.empty());
}

TEST(TaskSlotTest, ATicketTakenWithoutBeginIsNeverCurrentAndCurrentDoesNotSupersede)
{
    TaskSlot slot;
    EXPECT_FALSE(TaskSlot::Ticket().current());
    EXPECT_FALSE(slot.current().current());
    const TaskSlot::Ticket first = slot.begin();
    EXPECT_TRUE(slot.current().current());
    EXPECT_TRUE(first.current());
    slot.begin();
    EXPECT_FALSE(first.current());
}
