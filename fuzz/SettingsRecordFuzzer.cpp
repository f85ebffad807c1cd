// The settings records of the prompter, as their stored JSON text. Whatever decodes is written
// back in a form that decodes to the same record.
#include "FuzzInput.h"

#include "app/prompter/StoredPrompterAppearance.h"
#include "app/prompter/StoredPrompterPlayback.h"

using namespace velmora;

namespace {

template<typename Record> void roundTrip(const QJsonValue& value)
{
    const Result<Record> record = Record::fromJson(value);
    if (!record)
        return;
    const Result<Record> again = Record::fromJson(record.value().toJson());
    fuzz::check(bool(again), "a decoded record decodes again once written");
    const Result<Record> third = Record::fromJson(again.value().toJson());
    fuzz::check(bool(third) && third.value().toJson() == again.value().toJson(), "a written record reads back equal");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<QJsonValue> value = fuzz::json(fuzz::bytes(data, size));
    if (!value)
        return 0;
    roundTrip<StoredPrompterAppearance>(*value);
    roundTrip<StoredPrompterPlayback>(*value);
    return 0;
}
