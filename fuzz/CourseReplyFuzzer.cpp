// Replies of the course platform, as the bytes of their body: every record a reply decodes to.
// Whatever decodes is written back in a form that decodes to the same record.
#include "FuzzInput.h"

#include "app/platform/CorvaneAPIErrorBody.h"
#include "app/platform/CorvaneCapabilities.h"
#include "app/platform/CorvaneChunkReceipt.h"
#include "app/platform/CorvaneCourse.h"
#include "app/platform/CorvaneDestinations.h"
#include "app/platform/CorvaneExportProgress.h"
#include "app/platform/CorvaneExportResult.h"
#include "app/platform/CorvaneFinalizer.h"
#include "app/platform/CorvaneOAuthToken.h"
#include "app/platform/CorvaneProcessing.h"
#include "app/platform/CorvaneReply.h"
#include "app/platform/CorvaneSubtitlesSummary.h"
#include "app/platform/CorvaneUploadProgress.h"
#include "app/platform/CorvaneVideoLesson.h"
#include "app/platform/CorvaneWorkspaceList.h"

#include <QDateTime>

using namespace velmora;

namespace {

// Extra carries what a record needs besides the body, and all three readings get the same values,
// so a difference between them can't come from there.
template<typename Record, typename... Extra> void roundTrip(const QByteArray& body, const Extra&... extra)
{
    const CorvaneResult<Record> record = CorvaneReply::decode<Record>(body, extra...);
    // A body that is not a valid reply of this type is an ordinary outcome, not a broken property.
    if (!record)
        return;
    // From here the record's own fromJson reads what toJson wrote, without going through
    // CorvaneReply.
    const Result<Record> again = Record::fromJson(record.value().toJson(), extra...);
    fuzz::check(bool(again), "a decoded reply decodes again once written");
    // Taking again's value is fine here because the check above aborts when it is empty. The
    // second and third readings are compared by their JSON, so a record needs no equality
    // operator.
    const Result<Record> third = Record::fromJson(again.value().toJson(), extra...);
    fuzz::check(bool(third) && third.value().toJson() == again.value().toJson(), "a written reply reads back equal");
}

} // namespace

// Every input is tried as each record type in turn, so one body may decode as several of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The array borrows the fuzzer's buffer without copying, so it must not outlive this call.
    const QByteArray body = fuzz::bytes(data, size);
    // A fixed time instead of the clock keeps the outcome dependent on the input alone, so a
    // failing input fails again when replayed.
    static const QDateTime decodedAt = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    roundTrip<CorvaneAPIErrorBody>(body);
    roundTrip<CorvaneCapabilities>(body);
    roundTrip<CorvaneChunkReceipt>(body);
    roundTrip<CorvaneCourse>(body);
    roundTrip<CorvaneDestinations>(body);
    roundTrip<CorvaneExportProgress>(body);
    roundTrip<CorvaneExportResult>(body);
    roundTrip<CorvaneFinalizer>(body);
    roundTrip<CorvaneOAuthToken>(body, decodedAt);
    roundTrip<CorvaneProcessing>(body);
    roundTrip<CorvaneSubtitlesSummary>(body);
    roundTrip<CorvaneUploadProgress>(body);
    roundTrip<CorvaneVideoLesson>(body);
    roundTrip<CorvaneWorkspaceList>(body);
    return 0;
}
