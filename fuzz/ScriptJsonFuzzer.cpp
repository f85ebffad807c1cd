// scripts.json: a whole file, and each element of it. Whatever decodes is written back in a form
// that decodes to the same script.
#include "FuzzInput.h"

#include "PrompterCore/documents/Script.h"
#include "PrompterCore/stores/JsonArrayStore.h"

#include <QJsonArray>

using namespace velmora;

// Parses the input as JSON and checks that decoded scripts survive being written and read again,
// first one element at a time and then as a list. Input that is not JSON ends the run, and a value
// that is not an array is wrapped in one, so a lone script takes the same path. Elements that do
// not decode are skipped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<QJsonValue> value = fuzz::json(fuzz::bytes(data, size));
    if (!value)
        return 0;
    const QJsonArray elements = value->isArray() ? value->toArray() : QJsonArray { *value };
    const auto list = JsonArrayStore<Script>::decode(elements, &Script::fromJson);
    for (const QJsonValue& element : elements) {
        const Result<Script> script = Script::fromJson(element);
        if (!script)
            continue;
        fuzz::check(script.value().hasStorableDates(), "a decoded script has storable dates");
        const Result<Script> again = Script::fromJson(script.value().toJson());
        fuzz::check(bool(again), "a decoded script decodes again once written");
        const Result<Script> third = Script::fromJson(again.value().toJson());
        // Compares the second and third readings, not the first, so a first decode may still
        // normalise what it read.
        fuzz::check(bool(third) && third.value() == again.value(), "a written script reads back equal");
    }
    if (list) {
        const auto reread
            = JsonArrayStore<Script>::decode(JsonArrayStore<Script>::encode(list.value()), &Script::fromJson);
        fuzz::check(bool(reread) && reread.value().size() == list.value().size(), "a decoded file decodes again");
    }
    return 0;
}
