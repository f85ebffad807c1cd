// ctest-labels: canvas
#include "CanvasFixture.h"

#include "app/prompter/PrompterSurface.h"

#include <QDir>

using namespace velmora;
using namespace velmora::test;

namespace {

class PrompterSurfaceTest : public CanvasFixture {
protected:
    void SetUp() override { ASSERT_TRUE(fontIsPinned()); }

    PrompterSurface& show(int width, int height, double topFade = 0, double bottomFadeStart = 1)
    {
        surface = std::make_unique<PrompterSurface>(model.get(), topFade, bottomFadeStart, false, clock);
        surface->resize(width, height);
        surface->show();
        return *surface;
    }

    // Alpha summed over the rows [y - 2, y + 2].
    static qint64 alphaAround(const QImage& image, int y)
    {
        qint64 sum = 0;
        for (int row = y - 2; row <= y + 2; ++row) {
            for (int x = 0; x < image.width(); ++x)
                sum += qAlpha(image.pixel(x, row));
        }
        return sum;
    }

    std::unique_ptr<PrompterSurface> surface;
};

TEST_F(PrompterSurfaceTest, MirroredSurfaceIsTheFlippedPlainOne)
{
    prompter(QStringLiteral("Velmora follows\nthe reader line by line"));
    model->setShowFocusGuide(true);
    show(500, 300, 0.1, 0.9);
    const QImage plain = drawn(*surface);
    ASSERT_TRUE(hasInk(plain));
    ASSERT_NE(plain, plain.mirrored(true, false));

    model->setMirrored(true);
    EXPECT_EQ(drawn(*surface), plain.mirrored(true, false));
}

TEST_F(PrompterSurfaceTest, GuideMarksTheReadingLineAcrossTheTextColumn)
{
    const struct {
        double textWidth;
        std::optional<double> focusInsetOverride;
        int top;
        int inset;
    } cases[] = {
        { 0.9, std::nullopt, 210, 40 }, // 0.35 of 600
        { 1.0, std::nullopt, 210, 16 },
        { 0.3, std::nullopt, 210, 280 }, // narrower than the text column, which stops at 0.42
        { 0.9, 32, 32, 40 },
    };
    for (const auto& c : cases) {
        prompter(QString());
        model->setShowFocusGuide(true);
        model->setFocusFraction(0.35);
        model->setTextWidth(c.textWidth);
        model->setFocusInsetOverride(c.focusInsetOverride);
        show(800, 600);
        EXPECT_DOUBLE_EQ(model->viewportHeight(), 600);
        const QImage image = drawn(*surface);
        const QColor inside = image.pixelColor(c.inset + 1, c.top);
        EXPECT_EQ(inside.rgb(), QColor(0xC7, 0x7E, 0x24).rgb()) << c.textWidth;
        EXPECT_NEAR(inside.alpha(), 128, 1) << c.textWidth;
        EXPECT_EQ(image.pixelColor(800 - c.inset - 2, c.top).rgb(), inside.rgb()) << c.textWidth;
        EXPECT_EQ(qAlpha(image.pixel(c.inset - 2, c.top)), 0) << c.textWidth;
        EXPECT_EQ(qAlpha(image.pixel(800 - c.inset + 1, c.top)), 0) << c.textWidth;
        EXPECT_EQ(qAlpha(image.pixel(400, c.top - 1)), 0) << c.textWidth;
        EXPECT_EQ(qAlpha(image.pixel(400, c.top + 1)), 0) << c.textWidth;

        model->setShowFocusGuide(false);
        EXPECT_FALSE(hasInk(drawn(*surface))) << c.textWidth;
    }
}

TEST_F(PrompterSurfaceTest, TextFadesTowardsTheEdges)
{
    prompter(makeScript(400).body);
    show(600, 400);
    const QImage clear = drawn(*surface);
    surface->setFade(0.25, 0.75);
    const QImage faded = drawn(*surface);

    // The mask is 0 at the edges and 1 from 100 points in, so a row keeps that share of its ink.
    const auto visible = [](int y) { return std::clamp(std::min(y + 0.5, 400 - y - 0.5) / 100, 0.0, 1.0); };
    int checked = 0;
    for (int y = 10; y < 390; y += 10) {
        const qint64 ink = alphaAround(clear, y);
        if (ink < 5000)
            continue; // between lines
        ++checked;
        EXPECT_NEAR(double(alphaAround(faded, y)) / double(ink), visible(y), 0.05) << y;
    }
    EXPECT_GT(checked, 10);
}

TEST_F(PrompterSurfaceTest, AnotherPrompterGoesToTheSameCanvas)
{
    prompter(QStringLiteral("first"));
    auto first = std::move(model);
    show(400, 300);
    PrompterCanvas* canvas = surface->canvas();
    EXPECT_TRUE(canvas->isFrameClockRunning());

    prompter(QStringLiteral("first")); // same text and appearance: still laid out for the new one
    surface->setModel(model.get());
    EXPECT_EQ(surface->canvas(), canvas);
    EXPECT_EQ(canvas->model(), model.get());
    EXPECT_DOUBLE_EQ(model->viewportHeight(), 300);
    EXPECT_GT(model->contentHeight(), 0);

    surface->hide();
    EXPECT_FALSE(canvas->isFrameClockRunning());
}

// Grabs of a prompter at its third paragraph, plain and mirrored, over the dark backdrop its
// callers give it, for a person to look at: the read text dimmed, the current word marked, the
// guide on the reading line and the text fading out at the edges.
TEST_F(PrompterSurfaceTest, GrabsOfTheSurface)
{
    const QString folder = QStringLiteral(VELMORA_TEST_OUTPUT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    prompter(makeScript(120, 20).body);
    model->setShowFocusGuide(true);
    model->setFocusFraction(0.3);
    show(640, 400, 0.07, 0.88);
    model->jump(45);
    surface->canvas()->step(1, 1.0 / 60);
    for (const bool mirrored : { false, true }) {
        model->setMirrored(mirrored);
        const QImage image = onBlack(*surface);
        EXPECT_TRUE(hasInk(image));
        const QString path = folder
            + (mirrored ? QStringLiteral("/prompter-surface-mirrored.png") : QStringLiteral("/prompter-surface.png"));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
}

} // namespace
