// A talk imported from plain text. Every text is accepted; what it becomes is written as text that
// reads back to as many slides.
#include "FuzzInput.h"

#include "PrompterCore/documents/TalkMarkdown.h"

#include "platform/clock/VirtualClock.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static VirtualClock clock;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const Talk talk = TalkMarkdown::parse(text, std::nullopt, clock);
    const Talk again = TalkMarkdown::parse(TalkMarkdown::serialize(talk), std::nullopt, clock);
    fuzz::check(again.slides.size() == talk.slides.size(), "a written talk reads back to as many slides");
    return 0;
}
