// talks.json elements: a talk with its slides, prompts, camera layouts and theme, and a slide on
// its own. Whatever decodes is written back in a form that decodes to the same value.
#include "FuzzInput.h"

#include "PrompterCore/documents/Slide.h"
#include "PrompterCore/documents/Talk.h"

#include "platform/clock/VirtualClock.h"

#include <QJsonArray>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static VirtualClock clock;
    const std::optional<QJsonValue> value = fuzz::json(fuzz::bytes(data, size));
    if (!value)
        return 0;
    const QJsonArray elements = value->isArray() ? value->toArray() : QJsonArray { *value };
    for (const QJsonValue& element : elements) {
        if (const Result<Talk> talk = Talk::fromJson(element, clock)) {
            const Result<Talk> again = Talk::fromJson(talk.value().toJson(), clock);
            fuzz::check(bool(again), "a decoded talk decodes again once written");
            const Result<Talk> third = Talk::fromJson(again.value().toJson(), clock);
            fuzz::check(bool(third) && third.value() == again.value(), "a written talk reads back equal");
        }
        if (const Result<Slide> slide = Slide::fromJson(element)) {
            const Result<Slide> again = Slide::fromJson(slide.value().toJson());
            fuzz::check(bool(again), "a decoded slide decodes again once written");
            const Result<Slide> third = Slide::fromJson(again.value().toJson());
            fuzz::check(bool(third) && third.value() == again.value(), "a written slide reads back equal");
        }
    }
    return 0;
}
