// ctest-labels: theme
#include "app/theme/AudioMeter.h"
#include "app/theme/MetaLabel.h"
#include "app/theme/MicrophoneCheckRow.h"
#include "app/theme/PaceReadout.h"
#include "app/theme/StatusDot.h"
#include "app/theme/ThemeFont.h"

#include "support/QtPrinters.h"
#include "support/ThemeGrab.h"

#include <QFontInfo>
#include <QLocale>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

QColor windowColor(const QWidget& widget)
{
    return widget.palette().color(QPalette::Window);
}

QColor rgbOf(const Color& color, Appearance appearance = Appearance::Light)
{
    return color.resolved(appearance).rgb();
}

// The nearest of `candidates` to the strongest ink of the widget.
int inkIndex(QWidget& widget, const std::vector<QColor>& candidates)
{
    const QColor ink = strongestInk(grabImage(widget), windowColor(widget));
    int best = 0;
    for (int i = 1; i < int(candidates.size()); ++i) {
        if (distance(ink, candidates[size_t(i)]) < distance(ink, candidates[size_t(best)]))
            best = i;
    }
    return best;
}

} // namespace

// The dot's colour per signal at its centre; the soft ring lies just outside the dot and only
// the following state has one.
TEST(StatusViewsTest, StatusDotColoursAndRing)
{
    const struct {
        FollowSignal signal;
        const Color& color;
        bool ring;
    } cases[] = {
        { FollowSignal::Paused, Color::sFaint(), false },
        { FollowSignal::Preparing, Color::sAmberBright(), false },
        { FollowSignal::Following, Color::sGreen(), true },
        { FollowSignal::OffScript, Color::sAmberBright(), false },
        { FollowSignal::Recovering, Color::sAmberBright(), false },
        { FollowSignal::Failed, Color::sRec(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.signal));
        StatusDot dot(c.signal, 40);
        dot.resize(dot.sizeHint()); // 43 x 43: the dot's radius is 20 around (21.5, 21.5)
        const QImage image = grabImage(dot);
        const QColor background = windowColor(dot);
        EXPECT_EQ(image.pixelColor(21, 21), rgbOf(c.color));
        // Pixel 42 spans 20.5 to 21.5 from the centre: inside the ring (18.5 to 21.5), outside the dot.
        const QColor edge = image.pixelColor(42, 21);
        if (c.ring) {
            EXPECT_LE(distance(edge, blend(c.color.opacity(0.35).resolved(Appearance::Light), background)), 3)
                << edge.name().toStdString();
        } else {
            EXPECT_EQ(edge, background);
        }
    }
}

// A view resolves its colours when it paints: a window that turns dark repaints it in the dark
// values without rebuilding it.
TEST(StatusViewsTest, ViewsFollowTheirWindowsAppearance)
{
    QWidget window;
    auto* dot = new StatusDot(FollowSignal::Paused, 20, &window);
    dot->resize(dot->sizeHint());
    EXPECT_EQ(grabImage(*dot).pixelColor(11, 11), rgbOf(Color::sFaint(), Appearance::Light));
    window.setPalette(darkPalette());
    EXPECT_EQ(grabImage(*dot).pixelColor(11, 11), rgbOf(Color::sFaint(), Appearance::Dark));
}

TEST(StatusViewsTest, PaceReadoutColourAtItsThresholds)
{
    const std::vector<QColor> colours { rgbOf(Color::sSecondary()), rgbOf(Color::sAmberBright()),
        rgbOf(Color::sRec()) };
    const struct {
        qint64 wpm;
        int colour;
    } cases[] = { { 0, 0 }, { 179, 0 }, { 180, 1 }, { 209, 1 }, { 210, 2 }, { 400, 2 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wpm);
        PaceReadout readout(c.wpm);
        readout.resize(readout.sizeHint());
        EXPECT_EQ(readout.text(), QStringLiteral("%1 opm").arg(c.wpm));
        EXPECT_EQ(inkIndex(readout, colours), c.colour);
    }
    EXPECT_EQ(QFontInfo(PaceReadout::font()).family(), QStringLiteral("DejaVu Sans Mono"));
}

// The bar rises from the bottom of the track, at least 2 pixels high, green below 0.7, bright
// amber from 0.7 and red from 0.92, compared on the 32-bit level.
TEST(StatusViewsTest, AudioMeterBarHeightAndColour)
{
    const struct {
        float level;
        const Color& color;
        double barHeight; // in a 26-pixel meter, or -1 where it is not checked
    } cases[] = {
        { 0.0f, Color::sGreen(), 2 },
        { 0.5f, Color::sGreen(), 13 },
        { 0.69f, Color::sGreen(), -1 },
        { 0.7f, Color::sAmberBright(), -1 },
        { 0.919f, Color::sAmberBright(), -1 },
        { 0.92f, Color::sRec(), -1 },
        { 1.0f, Color::sRec(), 26 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        AudioMeter meter(c.level);
        meter.resize(6, 26);
        const QImage image = grabImage(meter);
        const QColor bar = rgbOf(c.color);
        EXPECT_EQ(image.pixelColor(3, 24), bar);
        const QColor track = blend(Color::sButtonTint().resolved(Appearance::Light), windowColor(meter));
        if (c.level < 1.0f) { // above the bar: the faint track over the window
            EXPECT_EQ(image.pixelColor(3, 1), track);
        }
        if (c.barHeight >= 0) { // the middle column's coverage by the bar, summed over the rows
            double height = 0;
            for (int y = 0; y < 26; ++y)
                height += double(track.green() - image.pixelColor(3, y).green()) / (track.green() - bar.green());
            EXPECT_NEAR(height, c.barHeight, 0.25);
        }
    }
}

// The row's plate stays dark in the light appearance; the symbol is the filled microphone only
// when ready (its capsule's middle is inked), and it and the verdict take the state's colour.
TEST(StatusViewsTest, MicrophoneCheckRowByState)
{
    const struct {
        MicrophoneCheckState state;
        const Color& color;
        bool filledSymbol;
    } cases[] = {
        { MicrophoneCheckState::Waiting, Color::sSecondary(), false },
        { MicrophoneCheckState::Low, Color::sAmberBright(), false },
        { MicrophoneCheckState::Ready, Color::sGreen(), true },
        { MicrophoneCheckState::TooLoud, Color::sRec(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(label(c.state).toStdString());
        MicrophoneCheckRow row(QStringLiteral("USB <b>Mic</b>"), 0.5f, c.state);
        row.resize(260, row.sizeHint().height());
        ASSERT_EQ(row.height(), 44);
        const QImage image = grabImage(row);
        const QColor plate = image.pixelColor(40, 3);
        EXPECT_LT(plate.lightnessF(), 0.5);
        EXPECT_EQ(plate, blend(QColor(0, 0, 0, 148), windowColor(row)));

        // The symbol sits in 20 x 16 pixels at (12, 14); its capsule's middle is at (22, 19).
        const QColor capsule = image.pixelColor(22, 19);
        if (c.filledSymbol) {
            EXPECT_LE(distance(capsule, rgbOf(c.color)), 2);
        } else {
            EXPECT_EQ(capsule, plate);
        }
        // The meter at the right edge shows the level.
        EXPECT_EQ(image.pixelColor(260 - 12 - 3, 44 / 2 + 10), rgbOf(Color::sGreen()));

        EXPECT_EQ(row.accessibleName(), QStringLiteral("Mikrofon"));
        EXPECT_EQ(row.accessibleDescription(), QStringLiteral("USB <b>Mic</b>, ") + label(c.state));
    }
}

// Captions in capitals by the Unicode default mapping, whatever the locale, in the tint as given.
TEST(StatusViewsTest, MetaLabelUpperCasesAndTints)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        { "tagning", "TAGNING" },
        { "Läslinje ä", "LÄSLINJE Ä" },
        { "straße", "STRASSE" },
        { "istanbul", "ISTANBUL" }, // not the Turkish dotted capital I
        { "<i>x</i>", "<I>X</I>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MetaLabel(QString::fromUtf8(c.text), Color::sMeta()).displayText(), QString::fromUtf8(c.shown));
    QLocale::setDefault(before);

    MetaLabel label(QStringLiteral("hem"), Color::sRec());
    label.resize(label.sizeHint());
    EXPECT_LE(distance(strongestInk(grabImage(label), windowColor(label)), rgbOf(Color::sRec())), 8);
    EXPECT_EQ(QFontInfo(MetaLabel::captionFont()).family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(QFontInfo(ThemeFont::system(14, QFont::Normal)).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QFontInfo(ThemeFont::system(14, QFont::Normal, ThemeFont::Design::Serif)).family(),
        QStringLiteral("DejaVu Serif"));
}
