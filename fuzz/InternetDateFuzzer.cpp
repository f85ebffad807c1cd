// Stored dates: internet date-time text and seconds since the reference date. A date that is read
// is written as text that reads back as the same second.
#include "FuzzInput.h"

#include "platform/dates/InternetDate.h"

#include <cstring>

using namespace velmora;

namespace {

void roundTrip(const QDateTime& date)
{
    fuzz::check(InternetDate::isStorable(date), "a decoded date is storable");
    const QString text = InternetDate::format(date);
    const std::optional<QDateTime> again = InternetDate::parse(text);
    fuzz::check(again.has_value(), "a decoded date is written as text that parses");
    fuzz::check(InternetDate::format(*again) == text, "the written text reads back as the same second");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QString error;
    if (const std::optional<QDateTime> date = InternetDate::decode(QJsonValue(QString::fromUtf8(input)), &error))
        roundTrip(*date);
    if (size >= sizeof(double)) {
        double seconds = 0;
        std::memcpy(&seconds, data, sizeof seconds);
        if (const std::optional<QDateTime> date = InternetDate::decode(QJsonValue(seconds), &error))
            roundTrip(*date);
    }
    return 0;
}
