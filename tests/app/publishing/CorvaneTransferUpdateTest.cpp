// ctest-labels: upload-rules
#include "app/publishing/CorvaneTransferUpdate.h"
#include "app/platform/CorvaneLanguage.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velmora;

namespace {

CorvaneExportProgress progress()
{
    return CorvaneExportProgress { .destination = CorvaneDestinationSelection::courseLessonVideo(
                                       QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), std::nullopt) };
}

} // namespace

// The percentage is divided by 100 and held within 0 to 1: 42 gives 0.42, 150 gives 1 and -5 gives
// 0. NaN must give 0; it compares false with every number, so a plain range check could let it
// through.
TEST(CorvaneTransferUpdate, clampsTheUploadFraction)
{
    const struct {
        double percent;
        double fraction;
    } cases[] = { { 150, 1 }, { -5, 0 }, { 0, 0 }, { 42, 0.42 }, { 100, 1 },
        { std::numeric_limits<double>::quiet_NaN(), 0 } };
    for (const auto& c : cases) {
        CorvaneExportProgress status = progress();
        status.upload.percent = c.percent;
        EXPECT_DOUBLE_EQ(CorvaneTransferUpdate::from(status).fraction, c.fraction) << c.percent;
    }
}

TEST(CorvaneTransferUpdate, reportsThePauseOnlyForAPausedHandoff)
{
    CorvaneAPIErrorBody error;
    error.error = QStringLiteral("finalizer_busy");
    error.message = QStringLiteral("Try later");
    error.retryable = true;
    error.retryAfter = 30;

    CorvaneExportProgress paused = progress();
    paused.state = CorvaneExportState::Uploading;
    paused.error = error;
    const CorvaneTransferUpdate whilePaused = CorvaneTransferUpdate::from(paused);
    // With no code in the body, its error text serves as the pause code; once a code is set, as in
    // the next case, the code wins.
    EXPECT_EQ(whilePaused.pausedCode, QStringLiteral("finalizer_busy"));
    EXPECT_EQ(whilePaused.retryAfter, 30);
    EXPECT_EQ(whilePaused.errorRetryable, true);

    CorvaneExportProgress coded = paused;
    coded.error->code = QStringLiteral("handoff_paused");
    EXPECT_EQ(CorvaneTransferUpdate::from(coded).pausedCode, QStringLiteral("handoff_paused"));

    CorvaneExportProgress missingChunks = paused;
    // A missing chunk means that the upload itself is not finished, so the same error is no longer
    // a pause: the pause code and the retry time go, while the message is still passed on.
    missingChunks.upload.missingChunks = { 3 };
    const CorvaneTransferUpdate notPaused = CorvaneTransferUpdate::from(missingChunks);
    EXPECT_EQ(notPaused.pausedCode, std::nullopt);
    EXPECT_EQ(notPaused.retryAfter, std::nullopt);
    EXPECT_EQ(notPaused.message, error.displayMessage(CorvaneLanguage::current()));
    EXPECT_TRUE(notPaused.message.has_value());
}

TEST(CorvaneTransferUpdate, givesTheTranscodePercentOnlyWhileTranscoding)
{
    CorvaneExportProgress status = progress();
    CorvaneProcessing processing;
    processing.stage = CorvaneProcessingStage::Transcode;
    processing.attempts = 2;
    // Lies above the range on purpose: 250 must come out as 100.
    processing.progress = CorvaneJSONValue::number(250.0);
    status.processing = processing;
    const CorvaneTransferUpdate transcoding = CorvaneTransferUpdate::from(status);
    EXPECT_EQ(transcoding.transcodePercent, 100.0);
    EXPECT_EQ(transcoding.processingAttempts, 2);
    EXPECT_EQ(transcoding.processingStatus, QStringLiteral("running"));

    // The progress value stays in place, so it is the stage alone that takes the percentage away.
    status.processing->stage = CorvaneProcessingStage::Finalize;
    EXPECT_EQ(CorvaneTransferUpdate::from(status).transcodePercent, std::nullopt);
}
