// ctest-labels: slide-views
#include "app/talks/DevicePickers.h"
#include "app/talks/FlowKeywords.h"
#include "app/theme/Color.h"

#include "app/studio/StudioFixture.h"
#include "support/QtPrinters.h"
#include "support/ThemeGrab.h"

#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

const QColor black(0, 0, 0);

// The keywords drawn on black, as the stage shows them.
QImage drawn(FlowKeywords& keywords)
{
    QPalette palette = keywords.palette();
    palette.setColor(QPalette::Window, black);
    keywords.setPalette(palette);
    keywords.setAutoFillBackground(true);
    keywords.resize(600, 260);
    return grabImage(keywords);
}

// The colour of a row's symbol and text: the symbol's ring, the inside of the symbol (filled
// for the check, empty for the open circle), the brightest pixel of the text and how much of the
// strike line's height is covered in the text's colour.
struct RowLook {
    QColor ring, inside, text;
    double struck;
};

RowLook look(const FlowKeywords& keywords, const QImage& image, int row)
{
    RowLook result;
    const QRectF symbol = keywords.symbolRect(row);
    const double unit = symbol.width() / 24;
    // The ring at the top of the symbol (its most coloured pixel there), and a point inside it
    // above the check mark.
    int strongest = -1;
    for (int y = int(symbol.top()); y <= int(symbol.top() + 4.5 * unit); ++y) {
        const QColor pixel = image.pixelColor(int(symbol.left() + 12 * unit), y);
        if (pixel.value() > strongest) {
            strongest = pixel.value();
            result.ring = pixel;
        }
    }
    result.inside = image.pixelColor(int(symbol.left() + 12 * unit), int(symbol.top() + 5.6 * unit));
    const QRectF text = keywords.textRect(row);
    int brightest = -1;
    for (int y = int(text.top()); y < int(text.bottom()); ++y) {
        for (int x = int(text.left()); x < int(text.right()); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.value() > brightest) {
                brightest = pixel.value();
                result.text = pixel;
            }
        }
    }
    const int y = qRound(keywords.strikeY(row));
    int covered = 0, total = 0;
    for (int x = int(text.left()) + 1; x < int(text.right()) - 1; ++x, ++total) {
        if (distance(image.pixelColor(x, y), black) > 40 || distance(image.pixelColor(x, y - 1), black) > 40)
            ++covered;
    }
    result.struck = total ? double(covered) / total : 0;
    return result;
}

} // namespace

// Covered keywords: a green check and faint struck-through text; the others an amber circle
// and white text. Rows are positions, so equal keywords are marked on their own.
TEST(FlowKeywordsTest, MarksEachCoveredRow)
{
    struct Case {
        const char* name;
        QStringList words;
        QSet<int> covered;
        QList<bool> marked;
    };
    const Case cases[] = {
        { "second of three", { "Budget", "Tidsplan", "Risker" }, { 1 }, { false, true, false } },
        { "index past the end", { "Budget", "Tidsplan" }, { 7 }, { false, false } },
        { "equal keywords", { "Mål", "Mål", "Mål" }, { 0, 2 }, { true, false, true } },
    };
    const QColor green = Color::sGreen().resolved(Appearance::Dark);
    const QColor amber = Color::sAmber().resolved(Appearance::Dark);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowKeywords keywords(c.words, c.covered);
        const QImage image = drawn(keywords);
        const QColor faintHere = Color::sFaint().resolved(keywords);
        for (int row = 0; row < c.words.size(); ++row) {
            SCOPED_TRACE(row);
            const RowLook seen = look(keywords, image, row);
            if (c.marked[row]) {
                EXPECT_LE(distance(seen.ring, green), 8) << seen.ring.name().toStdString();
                EXPECT_LE(distance(seen.inside, green), 8) << seen.inside.name().toStdString();
                EXPECT_LE(distance(seen.text, faintHere), 12) << seen.text.name().toStdString();
                EXPECT_GT(seen.struck, 0.95);
            } else {
                EXPECT_LE(distance(seen.ring, amber), 8) << seen.ring.name().toStdString();
                EXPECT_EQ(seen.inside, black);
                EXPECT_LE(distance(seen.text, Qt::white), 12) << seen.text.name().toStdString();
                EXPECT_LT(seen.struck, 0.9);
            }
        }
        // One keyword per row, at the leading edge, the block centred vertically.
        EXPECT_EQ(keywords.symbolRect(0).left(), 0);
        const double top = keywords.symbolRect(0).top();
        const double bottom = keywords.symbolRect(int(c.words.size()) - 1).bottom();
        EXPECT_NEAR(top, image.height() - bottom, 2);
    }
}

TEST(FlowKeywordsTest, EmptyListDrawsNothing)
{
    FlowKeywords keywords({}, { 0, 1 });
    const QImage image = drawn(keywords);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            ASSERT_EQ(image.pixelColor(x, y), black) << x << "," << y;
    EXPECT_TRUE(keywords.symbolRect(0).isEmpty());
}

namespace {

const CaptureDevice cam1 { "cam-1", "Kamera 1", false };
const CaptureDevice mic1 { "mic-1", "Mikrofon 1", false };
const CaptureDevice mic2 { "mic-2", "Mikrofon 2", false };

class DevicePickersTest : public StudioFixture { };

} // namespace

// The pickers list the studio's devices and write only the person's choices back.
TEST_F(DevicePickersTest, ListAndChooseTheStudiosDevices)
{
    auto studio = makeStudio(makeScript(3));
    capture->cameraList = { cam1 };
    capture->microphoneList = { mic1, mic2 };
    await(studio->start());
    DevicePickers pickers(*studio);
    pickers.show();
    EXPECT_EQ(pickers.cameraPicker().count(), 1);
    EXPECT_EQ(pickers.cameraPicker().itemText(0), QStringLiteral("Kamera 1"));
    EXPECT_EQ(pickers.cameraPicker().currentIndex(), 0);

    // The camera unplugged: no choices, nothing selected.
    capture->cameraList = {};
    emit capture->devicesChanged(QStringLiteral("cam-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pickers.cameraPicker().count() == 0; }, 5000));
    EXPECT_EQ(pickers.cameraPicker().currentIndex(), -1);
    QComboBox& microphones = pickers.microphonePicker();
    ASSERT_EQ(microphones.count(), 2);
    EXPECT_EQ(microphones.itemText(1), QStringLiteral("Mikrofon 2"));
    EXPECT_EQ(microphones.itemData(microphones.currentIndex()).toString(), studio->selectedMicrophoneID());

    microphones.setFocus();
    const int before = microphones.currentIndex();
    QTest::keyClick(&microphones, before == 0 ? Qt::Key_Down : Qt::Key_Up);
    const QString chosen = before == 0 ? QStringLiteral("mic-2") : QStringLiteral("mic-1");
    EXPECT_EQ(studio->selectedMicrophoneID(), chosen);
}
