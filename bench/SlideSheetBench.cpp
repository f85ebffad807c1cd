/*
 * Measures how long a contact sheet of twelve slides takes to become a JPEG, beside a hand-built
 * reference that paints the same slides and encodes one picture of the same size and quality. Both
 * benchmarks draw on one talk that is built on first use. The reference leaves its mean seconds
 * per iteration in a shared optional, which the second benchmark reads to report a ratio, so the
 * reference has to run earlier in the same process.
 */
#include "app/talks/SlideCanvas.h"
#include "app/talks/SlideSheet.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cstdio>
#include <optional>

using namespace velmora;

namespace {

// Twelve slides of every layout, with headings, points and bodies, the presenter in a circle.
const Talk& twelveSlides()
{
    static const Talk talk = [] {
        Talk made;
        made.id = QUuid::createUuid();
        made.theme = SlideTheme::Warm;
        made.camera = CameraLayout::defaultCircle();
        const SlideLayout layouts[] = { SlideLayout::Title, SlideLayout::Bullets, SlideLayout::Quote,
            SlideLayout::Statement, SlideLayout::Image, SlideLayout::Blank };
        for (int i = 0; i < 12; ++i) {
            Slide slide;
            slide.id = QUuid::createUuid();
            // Twelve slides over six layouts use each layout twice: slides 0 and 6 are both
            // titles.
            slide.layout = layouts[i % 6];
            slide.heading = QStringLiteral("Rubrik nummer %1 om kameran och publiken").arg(i);
            slide.points = { QStringLiteral("Först det viktigaste"), QStringLiteral("Sedan ett exempel"),
                QStringLiteral("Till sist en sammanfattning") };
            slide.body = QStringLiteral("En kort text under rubriken som förklarar tanken.");
            // Slides 1, 5 and 9 carry a camera layout of their own, which puts it on a Bullets, a
            // Blank and a Statement slide; the others leave it unset.
            if (i % 4 == 1)
                slide.camera = CameraLayout::thirds(CameraLayout::Side::Left);
            made.slides.append(slide);
        }
        return made;
    }();
    return talk;
}

const QList<int> allTwelve { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

// Empty until the reference has finished a run, which is how the other benchmark knows whether it
// has anything to compare with.
std::optional<double>& referenceSeconds()
{
    static std::optional<double> seconds;
    return seconds;
}

// The reference: each slide painted straight into its own 640 x 360 image, put in its place on a
// sheet (so that the JPEG holds the same kind of picture), and one JPEG of the sheet's size encoded
// at the same quality.
void BM_SlideSheetReference(benchmark::State& state)
{
    const Talk& talk = twelveSlides();
    const QSize sheetSize = SlideSheet::size(12);
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        QImage sheet(sheetSize, QImage::Format_RGB32);
        sheet.fill(Qt::darkGray);
        QPainter painter(&sheet);
        for (int i = 0; i < talk.slides.size(); ++i) {
            const QImage image
                = SlideCanvas(talk.slides[i], talk.theme).image(QSize(SlideSheet::slideWidth, SlideSheet::slideHeight));
            painter.drawImage(SlideSheet::slideArea(12, i).topLeft(), image);
        }
        // Painting has to end before the writer reads the sheet's pixels.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(SlideSheet::quality);
        writer.write(sheet);
        benchmark::DoNotOptimize(bytes.data());
    }
    // The timer spans the whole loop, so the total is divided by the iterations. The library may
    // call this function several times while it looks for a long enough run, and the last call's
    // mean is the one that stays.
    referenceSeconds() = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
}

void BM_SlideSheetTwelveSlides(benchmark::State& state)
{
    const Talk& talk = twelveSlides();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const std::optional<QByteArray> jpeg = SlideSheet::jpeg(talk, allTwelve, std::nullopt);
        if (!jpeg) {
            state.SkipWithError("no sheet");
            return;
        }
        benchmark::DoNotOptimize(jpeg->data());
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
    // Still empty when a filter on the command line leaves the reference out; then only the plain
    // timing is reported.
    if (referenceSeconds()) {
        state.counters["vs_reference"] = seconds / *referenceSeconds();
        std::printf("contact sheet of 12 slides: sheet %.1f ms, reference %.1f ms, ratio %.2f (target at most 1.5)\n",
            seconds * 1000, *referenceSeconds() * 1000, seconds / *referenceSeconds());
    }
}

} // namespace

// Benchmarks run in the order they are registered, so this line must stay above the next.
BENCHMARK(BM_SlideSheetReference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SlideSheetTwelveSlides)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
