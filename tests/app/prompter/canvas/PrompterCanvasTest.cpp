// ctest-labels: canvas
#include "CanvasFixture.h"
#include "support/Fontconfig.h"

#include <QApplication>
#include <QWheelEvent>

using namespace velmora;
using namespace velmora::test;

namespace {

// These tests drive a PrompterCanvas by hand and check the geometry it reports to the model, the
// pixels it draws and the way it follows frames and wheel events. A test fills the model with
// prompter(), then calls layOut(), which attaches whatever model is held at that moment, so the
// order matters. After that, frame() steps the canvas with timestamps the test picks and wheel()
// delivers scroll events. The canvas runs on the fixture's clock, which moves only when a test
// advances it, so pauses can be checked exactly.
constexpr double frameDuration = 1.0 / 60;

// "w0\nw1\n...": one word on each line.
QString wordPerLine(int words)
{
    QStringList lines;
    for (int i = 0; i < words; ++i)
        lines << QStringLiteral("w%1").arg(i);
    // Breaks stand only between words: 3 gives "w0\nw1\nw2", and 0 gives an empty string. Word n
    // therefore sits on line n, which lets a test aim at a word by its line.
    return lines.join(QLatin1Char('\n'));
}

class PrompterCanvasTest : public CanvasFixture {
protected:
    // A failed assertion here keeps the test body from running, so no measurement is compared
    // under a different font.
    void SetUp() override { ASSERT_TRUE(fontIsPinned()); }

    void layOut(int width, int height)
    {
        // The size comes first, so that configureIfNeeded() lays the text out for this width. A
        // later resize needs another configureIfNeeded() call, as the narrow view test makes.
        canvas.resize(width, height);
        canvas.setModel(model.get());
        canvas.configureIfNeeded();
    }

    // The vertical centre of the line of the word that begins at `start`.
    double centreOf(qsizetype start) const { return canvas.lineCenterY(start + 1); }

    // The duration counts for the first frame after the canvas is shown. Later frames advance by
    // the difference between timestamps, which are in seconds.
    void frame(double timestamp) { canvas.step(timestamp, frameDuration); }

    void wheel(QPoint pixelDelta, Qt::ScrollPhase phase = Qt::NoScrollPhase, QPoint angleDelta = {})
    {
        // sendEvent() delivers before it returns and leaves the event with the caller, so it can
        // live on the stack and its effect can be checked on the next line.
        QWheelEvent event(
            QPointF(10, 10), QPointF(10, 10), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(&canvas, &event);
    }

    // A member of the derived class is destroyed before those of the fixture it inherits, so the
    // canvas goes before the clock it was built on.
    PrompterCanvas canvas { clock };
};

TEST_F(PrompterCanvasTest, FontsResolveToTheInstalledFaces)
{
    // Each typeface is the face fontconfig picks for its generic family on this machine.
    const struct {
        PrompterTypeface typeface;
        const char* pattern;
    } cases[] = {
        { PrompterTypeface::System, "sans-serif" },
        { PrompterTypeface::Serif, "serif" },
        { PrompterTypeface::Monospaced, "monospace" },
    };
    for (const auto& c : cases) {
        const QString family = test::fontconfigFamily(QLatin1String(c.pattern));
        // Without this stop, an empty answer from fontconfig would be compared as if it were a
        // family name.
        ASSERT_FALSE(family.isEmpty()) << c.pattern;
        const QFont font = PrompterCanvas::prompterFont(38, c.typeface, PrompterFontWeight::Bold);
        // QFontInfo tells which font was really matched; QFont itself would only repeat the family
        // that was asked for.
        EXPECT_EQ(QFontInfo(font).family(), family) << c.pattern;
        EXPECT_TRUE(QFontInfo(font).bold()) << c.pattern;
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 38);
    }
}

TEST_F(PrompterCanvasTest, LineCentreIsTakenForTheCharacterBeforeAPosition)
{
    const QString body = QStringLiteral("alpha beta\ngamma");
    prompter(body);
    layOut(800, 400);
    const qsizetype gamma = body.indexOf(QLatin1String("gamma"));
    const double first = canvas.lineCenterY(1);
    const double last = centreOf(gamma);

    EXPECT_GT(first, 0);
    // Position 0 has no character before it and falls back to the first line. At the other end, a
    // position 50 past the text counts as its end.
    EXPECT_DOUBLE_EQ(canvas.lineCenterY(0), first);
    EXPECT_DOUBLE_EQ(canvas.lineCenterY(gamma), first); // the character before is the line break
    EXPECT_DOUBLE_EQ(canvas.lineCenterY(body.size()), last);
    EXPECT_DOUBLE_EQ(canvas.lineCenterY(body.size() + 50), last);

    // Two line boxes with the paragraph spacing (0.34 x 38) between them, each centred on its line.
    const double box = model->contentHeight() - (last - first);
    // The content is two boxes and one gap high, and the centres lie one box and one gap apart, so
    // the difference is exactly one box. The gap itself is 0.34 x 38 = 12.92.
    EXPECT_NEAR(first, box / 2, 1e-9);
    EXPECT_NEAR(last - first - box, 0.34 * 38, 1e-9);
}

TEST_F(PrompterCanvasTest, PlacedWordsLieOnTheReadingLine)
{
    prompter(makeScript(80).body);
    layOut(300, 400);
    const qsizetype word = model->tokenized()[60].utf16Range.begin;
    // If the word still stood on the first line, the check below would hold without showing that
    // wrapped lines are looked up.
    ASSERT_GT(centreOf(word), centreOf(0)); // wrapped onto a later line

    model->jump(60);
    EXPECT_DOUBLE_EQ(model->offset(), centreOf(word) - model->focusInsetPixels());
}

TEST_F(PrompterCanvasTest, FocusLineFindsTheCharacterUnderTheReadingLine)
{
    const QString body = QStringLiteral("one\ntwo\n\nthree");
    // Counted in UTF-16 units: "one" takes 0 to 2, its break 3, "two" 4 to 6, its break 7. The
    // blank line is the break at 8, and "three" begins at 9.
    const qsizetype two = 4, blank = 8, three = 9;
    for (const auto alignment : { PrompterTextAlignment::Leading, PrompterTextAlignment::Center }) {
        prompter(body);
        model->setTextAlignment(alignment);
        model->setFocusInsetOverride(0); // the reading line is the top edge
        layOut(600, 400);
        // Halfway between the centres of two equally high lines lies inside the paragraph spacing.
        // A reading line there belongs to the line above it, hence the expected 0.
        const double gapAfterOne = (centreOf(0) + centreOf(two)) / 2;
        const struct {
            double y;
            qsizetype expected;
        } cases[] = {
            { centreOf(0), 0 },
            { centreOf(two), two },
            { canvas.lineCenterY(blank + 1), blank },
            { centreOf(three), three },
            { gapAfterOne, 0 },
            { model->contentHeight() + 100, three },
        };
        double time = 1;
        for (const auto& c : cases) {
            model->setOffset(c.y);
            // The canvas is stepped after each move, so that it has taken up the new offset before
            // it is asked for the character.
            frame(time += 0.1);
            EXPECT_EQ(canvas.utf16AtFocusLine(), c.expected) << "at " << c.y;
        }
    }
}

TEST_F(PrompterCanvasTest, BlankLinesTakeAThirdOfALine)
{
    const auto distance = [this](const QString& between) {
        const QString body = QStringLiteral("one") + between + QStringLiteral("two");
        prompter(body);
        layOut(600, 400);
        // "two" is three characters long, so size - 3 is its start whatever the separator's
        // length.
        return centreOf(body.size() - 3) - centreOf(0);
    };
    const double spacing = 0.34 * 38;
    // With a single break the centres are one line and one spacing apart, so taking off the
    // spacing leaves the line height.
    const double line = distance(QStringLiteral("\n")) - spacing;
    // Each separator makes exactly one blank paragraph: an empty one, one of spaces and tabs, one
    // where CR LF has to count as a single break, and one made with paragraph separators.
    for (const QString& separator : { QStringLiteral("\n\n"), QStringLiteral("\n \t\n"), QStringLiteral("\r\n\r\n"),
             QStringLiteral("\u2029\u2029") }) {
        // From "one" to "two" there are now two half lines, two spacings and the blank line.
        // Removing the line and both spacings leaves the blank line.
        const double blankLine = distance(separator) - line - 2 * spacing;
        EXPECT_NEAR(blankLine / line, 0.35, 0.02) << separator.size();
    }
}

TEST_F(PrompterCanvasTest, SideInsetsFollowTheTextWidthWithinLimits)
{
    EXPECT_DOUBLE_EQ(canvas.sideInset(), 24); // no prompter
    const struct {
        double textWidth;
        int width;
        double inset;
    } cases[] = {
        { 0.9, 1000, 50 },
        { 0.42, 1000, 290 },
        { 0.3, 1000, 290 },
        { 1.0, 600, 16 },
        { 1.5, 600, 16 },
    };
    // Half of the width left over goes to each side: 0.9 of 1000 leaves 100, so 50. A text width
    // of 0.3 is held at 0.42, giving 580 / 2 = 290. At 1.0 nothing would be left over, and the
    // inset stops at its minimum of 16.
    for (const auto& c : cases) {
        prompter(QStringLiteral("alpha"));
        model->setTextWidth(c.textWidth);
        layOut(c.width, 200);
        EXPECT_DOUBLE_EQ(canvas.sideInset(), c.inset) << c.textWidth;
    }
}

TEST_F(PrompterCanvasTest, TextIsDrawnInsideTheColumn)
{
    const auto inkColumns = [this](PrompterTextAlignment alignment) {
        prompter(QStringLiteral("alpha"));
        model->setTextWidth(0.8); // insets of 60
        model->setTextAlignment(alignment);
        layOut(600, 200);
        const QImage image = onBlack(canvas);
        // Starting from the far ends, the first lit pixel replaces both values. With no ink at
        // all, left stays at the image width and right at -1.
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Only pixels brighter than half count, so the faint smoothing around the glyphs
                // doesn't widen the result.
                if (image.pixelColor(x, y).red() > 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        return std::pair { left, right };
    };
    const auto [leadingLeft, leadingRight] = inkColumns(PrompterTextAlignment::Leading);
    EXPECT_GE(leadingLeft, 60);
    // The slack of 4 leaves room for the blank margin a glyph carries on its own left side.
    EXPECT_LE(leadingLeft, 64);
    const auto [centredLeft, centredRight] = inkColumns(PrompterTextAlignment::Center);
    // Centred ink leaves equal room on both sides. The last column is 599, so the room on the
    // right is 599 - centredRight.
    EXPECT_NEAR(centredLeft, 600 - 1 - centredRight, 3);
    EXPECT_NEAR(centredRight - centredLeft, leadingRight - leadingLeft, 1);
}

TEST_F(PrompterCanvasTest, NarrowViewIsNotLaidOutUntilItWidens)
{
    prompter(makeScript(30).body);
    model->setOffset(5);
    layOut(10, 300);
    model->jump(20); // no position lookup yet: nothing to place by
    EXPECT_DOUBLE_EQ(model->offset(), 5);
    EXPECT_DOUBLE_EQ(model->contentHeight(), 0);
    // 200 and 8 are what the model holds while no layout has reported to it. The canvas is 300
    // high, so 200 shows that its height wasn't passed on either.
    EXPECT_DOUBLE_EQ(model->viewportHeight(), 200);
    EXPECT_DOUBLE_EQ(model->pixelsPerWord(), 8);

    // One point more is enough for a layout, and the model doesn't have to be attached again.
    canvas.resize(11, 300);
    canvas.configureIfNeeded();
    EXPECT_GT(model->contentHeight(), 0);
    EXPECT_DOUBLE_EQ(model->viewportHeight(), 300);
    EXPECT_DOUBLE_EQ(model->pixelsPerWord(), model->contentHeight() / 30);
}

TEST_F(PrompterCanvasTest, EmptyScriptDrawsNothing)
{
    prompter(QString());
    layOut(400, 300);
    canvas.show();
    frame(1);
    EXPECT_FALSE(hasInk(drawn(canvas)));
    EXPECT_DOUBLE_EQ(canvas.lineCenterY(0), 0);
    EXPECT_DOUBLE_EQ(canvas.lineCenterY(5), 0);
    EXPECT_EQ(canvas.utf16AtFocusLine(), 0);
    // With no words the height is divided by 1, not by 0.
    EXPECT_DOUBLE_EQ(model->pixelsPerWord(), model->contentHeight());
}

// Read text, the current word and unread text, by the colours drawn over black.
class ReadingColoursTest : public PrompterCanvasTest {
protected:
    struct Look {
        bool dimmed;
        bool marked;
    };

    void expectLooks(const QImage& image, const Look (&looks)[3], const char* row)
    {
        const qsizetype starts[] = { 0, 6, 11 }; // alpha, beta, gamma
        // Each channel times 0.3: 199 gives 59.7, 126 gives 37.8 and 36 gives 10.8, rounded to 60,
        // 38 and 11.
        const QColor amberOnBlack(60, 38, 11); // 0xC77E24 at 0.3
        for (int word = 0; word < 3; ++word) {
            // Line centres are measured from the top of the text, so the drawn offset is taken off
            // to get an image row. The scan covers 12 rows to each side of it.
            const int centre = int(std::lround(centreOf(starts[word]) - canvas.drawnOffset()));
            const RowScan scan = scanRows(image, centre - 12, centre + 12, amberOnBlack);
            if (looks[word].dimmed) {
                // 255 x 0.34 = 86.7, so dimmed white peaks at about 87, far from the 250 asked of
                // bright text.
                EXPECT_NEAR(scan.brightest, 87, 4) << row << " word " << word; // white at 0.34
            } else {
                EXPECT_GE(scan.brightest, 250) << row << " word " << word;
            }
            EXPECT_EQ(scan.found, looks[word].marked) << row << " word " << word;
        }
    }

    void showAt(qsizetype utf16)
    {
        // Seeking changes only the model; the frame after it makes the canvas take up the new
        // position.
        model->seek(utf16);
        frame(time += 0.1);
    }

    // Kept across calls, so that each frame of a test gets a later timestamp than the one before.
    double time = 1;
};

TEST_F(ReadingColoursTest, ReadTextIsDimmedAndTheCurrentWordMarked)
{
    const struct {
        const char* name;
        bool dim;
        bool highlight;
        qsizetype at; // a UTF-16 position inside the current word; -1 before the first word
        Look looks[3];
    } cases[] = {
        { "beta", true, true, 7, { { true, false }, { false, true }, { false, false } } },
        { "beta, no dimming", false, true, 7, { { false, false }, { false, true }, { false, false } } },
        { "beta, no marking", true, false, 7, { { true, false }, { false, false }, { false, false } } },
        { "first word", true, true, 1, { { false, true }, { false, false }, { false, false } } },
        { "before the first word", true, true, -1, { { false, false }, { false, false }, { false, false } } },
    };
    for (const auto& c : cases) {
        // One word to a line, so that the rows scanned for a word hold no other word's colours.
        prompter(QStringLiteral("alpha\nbeta\ngamma"));
        model->setDimReadText(c.dim);
        model->setHighlightCurrentWord(c.highlight);
        layOut(400, 300);
        showAt(c.at);
        expectLooks(onBlack(canvas), c.looks, c.name);
    }
}

TEST_F(ReadingColoursTest, ColoursFollowTheModelFrameByFrame)
{
    prompter(QStringLiteral("alpha\nbeta\ngamma"));
    layOut(400, 300);
    showAt(12);
    expectLooks(onBlack(canvas), { { true, false }, { true, false }, { false, true } }, "gamma");

    model->setDimReadText(false);
    // No new layout is made here: a frame alone has to bring the changed setting to the drawn
    // text.
    frame(time += 0.1);
    expectLooks(onBlack(canvas), { { false, false }, { false, false }, { false, true } }, "dimming off");

    model->setDimReadText(true);
    showAt(1); // back to the start: what was read is bright again
    expectLooks(onBlack(canvas), { { false, true }, { false, false }, { false, false } }, "back to alpha");
}

TEST_F(PrompterCanvasTest, FramesAdvanceTheModelOnlyWhileShown)
{
    prompter(makeScript(400).body);
    model->setMode(PromptMode::Wpm);
    layOut(600, 400);
    startNow(*model);
    EXPECT_FALSE(canvas.isFrameClockRunning());
    canvas.show();
    EXPECT_TRUE(canvas.isFrameClockRunning());
    // 140 words a minute is 2.33 words a second, turned into points by the average height of a
    // word.
    const double speed = 140.0 / 60 * model->pixelsPerWord(); // points per second

    frame(10.0); // the first frame advances by one frame duration
    EXPECT_NEAR(model->offset(), speed * frameDuration, 1e-9);
    frame(10.1);
    // From the second frame on, the time between timestamps counts: 10.1 - 10.0 adds 0.1 s to the
    // first frame's 1/60 s.
    EXPECT_NEAR(model->offset(), speed * (frameDuration + 0.1), 1e-9);
    EXPECT_DOUBLE_EQ(canvas.drawnOffset(), model->offset());

    canvas.hide();
    EXPECT_FALSE(canvas.isFrameClockRunning());
    canvas.show();
    frame(10.3); // not 0.2 s: the frames started again
    EXPECT_NEAR(model->offset(), speed * (2 * frameDuration + 0.1), 1e-9);

    // Moves of 0.05 points or less are drawn once they add up.
    const double drawn = canvas.drawnOffset();
    // The time in which the text moves 0.04 points. One such step stays under the 0.05 limit and
    // isn't drawn; two make 0.08 and are.
    const double small = 0.04 / speed;
    frame(10.3 + small);
    EXPECT_DOUBLE_EQ(canvas.drawnOffset(), drawn);
    frame(10.3 + 2 * small);
    EXPECT_DOUBLE_EQ(canvas.drawnOffset(), model->offset());
    EXPECT_GT(model->offset(), drawn);
}

TEST_F(PrompterCanvasTest, AppearanceChangesShowWithoutWaitingForAFrame)
{
    prompter(makeScript(100).body);
    layOut(600, 400);
    const double before = model->contentHeight();

    model->setFontSize(60);
    frame(1);
    const double bigger = model->contentHeight();
    EXPECT_GT(bigger, before);

    model->setFontSize(80);
    model->setLineHeight(1.5);
    // No frame is stepped after these two changes, so the new layout has to come from the event
    // loop.
    QCoreApplication::processEvents();
    EXPECT_GT(model->contentHeight(), bigger);
}

TEST_F(PrompterCanvasTest, WheelScrollsByHandAndTheGestureEndSeeks)
{
    const QString body = wordPerLine(60);
    prompter(body);
    model->setFocusInsetOverride(0);
    layOut(400, 300);
    const auto start = [&](int word) { return model->tokenized()[word].utf16Range.begin; };
    // Wheel deltas are whole pixels, so the target is rounded to an offset that they can reach
    // exactly.
    const int tenth = int(std::lround(centreOf(start(10))));

    wheel(QPoint(0, -tenth + 1));
    EXPECT_DOUBLE_EQ(model->offset(), tenth - 1);
    EXPECT_DOUBLE_EQ(canvas.drawnOffset(), tenth - 1);
    clock.advance(seconds(0.2));
    wheel(QPoint(0, -1)); // the gesture goes on
    clock.advance(seconds(0.2));
    // 0.4 s have passed since the first wheel event but only 0.2 s since the second. No seek yet
    // means that the second event restarted the pause, which runs out at 0.25 s.
    EXPECT_EQ(model->currentTokenIndex(), -1);
    clock.advance(seconds(0.05));
    EXPECT_EQ(model->currentTokenIndex(), 10);

    // A wheel event that ends a phase ends the gesture at once; the pause armed before it is void.
    wheel(QPoint(0, -5));
    const int twentieth = int(std::lround(centreOf(start(20))));
    wheel(QPoint(0, int(model->offset()) - twentieth), Qt::ScrollEnd);
    EXPECT_EQ(model->currentTokenIndex(), 20);
    model->setOffset(centreOf(start(30)));
    frame(1);
    clock.advance(seconds(1));
    EXPECT_EQ(model->currentTokenIndex(), 20);

    // The offset stays between 0 and the end of the text at 40 % of the height.
    wheel(QPoint(0, 100000));
    EXPECT_DOUBLE_EQ(model->offset(), 0);
    wheel(QPoint(0, -1000000));
    // 0.4 x 300 = 120, so the furthest offset leaves the end of the text 120 points below the top.
    EXPECT_DOUBLE_EQ(model->offset(), model->contentHeight() - 0.4 * 300);
    wheel(QPoint(0, 100000));
    wheel({}, Qt::NoScrollPhase, QPoint(0, -120)); // a wheel notch
    EXPECT_GT(model->offset(), 0);
}

TEST_F(PrompterCanvasTest, ShortTextDoesNotScrollByHand)
{
    prompter(QStringLiteral("one line"));
    layOut(400, 300);
    // The line is lower than 120 points, so the end limit would lie below 0 and the offset has
    // nowhere to go.
    wheel(QPoint(0, -50));
    EXPECT_DOUBLE_EQ(model->offset(), 0);
}

TEST_F(PrompterCanvasTest, NothingHappensOnceEitherSideIsGone)
{
    prompter(makeScript(40).body);
    {
        PrompterCanvas gone(clock);
        gone.setModel(model.get());
        gone.resize(400, 300);
        gone.configureIfNeeded();
    }
    // A jump sets the line centre minus the focus inset. With the inset at 0, a lookup that
    // answers 0 gives an offset of exactly 0.
    model->setFocusInsetOverride(0);
    model->jump(30); // the lookup of the gone canvas answers 0
    EXPECT_DOUBLE_EQ(model->offset(), 0);

    layOut(400, 300);
    // The canvas was handed this model and isn't told to drop it. Every call below has to behave
    // as if no model were set.
    model.reset();
    frame(1);
    wheel(QPoint(0, -50));
    EXPECT_DOUBLE_EQ(canvas.lineCenterY(5), 0);
    EXPECT_EQ(canvas.utf16AtFocusLine(), 0);
    EXPECT_FALSE(hasInk(drawn(canvas)));
}

} // namespace
