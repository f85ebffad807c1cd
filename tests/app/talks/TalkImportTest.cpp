// ctest-labels: talk-prompts
#include "app/talks/TalkFileImport.h"
#include "app/talks/TalkLibrary.h"

#include "PrompterCore/stores/TalkStore.h"

#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"

#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::await;
using velmora::test::TempDir;
using velmora::test::writeAll;

namespace {

struct PdfPage {
    QPageSize size;
    QColor colour; // of a rectangle over the middle half of the page
};

// Draws one filled rectangle per page. The list must not be empty, since the size of the first
// page is read before the loop. That size has to be set before the painter opens the first page,
// and for later pages before newPage(), because a new size takes effect with the next page.
void writePdf(const QString& path, const QList<PdfPage>& pages)
{
    QPdfWriter writer(path);
    writer.setPageMargins(QMarginsF());
    writer.setPageSize(pages.first().size);
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            writer.setPageSize(pages[i].size);
            writer.newPage();
        }
        // Read anew for each page, since the page sizes differ. With the margins set to nothing,
        // width and height cover the whole sheet, so the rectangle leaves a quarter of the page
        // white on each side.
        const int w = writer.width();
        const int h = writer.height();
        painter.fillRect(QRect(w / 4, h / 4, w / 2, h / 2), pages[i].colour);
    }
}

// 160 by 90 mm has the 16:9 shape of a 1920x1080 slide, so such a page fills its picture, while
// the A4 page in portrait has to be fitted. This constant must stay above threePages, which copies
// it: objects in one source file are initialised from top to bottom.
const QPageSize wide(QSizeF(160, 90), QPageSize::Millimeter);
const QList<PdfPage> threePages = {
    { QPageSize(QPageSize::A4), QColor(Qt::red) },
    { wide, QColor(Qt::green) },
    { wide, QColor(Qt::blue) },
};

// Each channel may be up to 15 off, which leaves room for rendering differences but not for
// confusing the pure colours used here.
bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) < 16 && qAbs(a.green() - b.green()) < 16 && qAbs(a.blue() - b.blue()) < 16;
}

// Runs a library on a real store and real settings in a temporary folder. The members are built
// first, then the constructor body writes an empty list of talks, and SetUp() loads it, so a test
// starts with no talks and a library that has finished loading.
class TalkImportTest : public ::testing::Test {
protected:
    TalkImportTest() { writeAll(dir.file(QStringLiteral("talks.json")), "[]"); }
    void SetUp() override { await(library.load()); }

    // Only names a path and creates nothing, which the failure cases use for files that are
    // missing. write() and pdf() make the folder and the file.
    QString file(const QString& name) const { return dir.file(QStringLiteral("in/") + name); }
    QString write(const QString& name, const QByteArray& content)
    {
        QDir().mkpath(dir.file(QStringLiteral("in")));
        writeAll(file(name), content);
        return file(name);
    }
    QString pdf(const QString& name, const QList<PdfPage>& pages)
    {
        QDir().mkpath(dir.file(QStringLiteral("in")));
        writePdf(file(name), pages);
        return file(name);
    }

    TempDir dir;
    VirtualClock clock;
    TalkStore store { dir.file(QStringLiteral("talks.json")), clock };
    Settings settings { dir.file(QStringLiteral("settings.ini")) };
    TalkLibrary library { store, settings, clock };
};

} // namespace

TEST_F(TalkImportTest, APdfBecomesOnePictureSlidePerPage)
{
    // The upper-case name checks that the file type is recognised whatever its case. Both imports
    // go into one library, so the second one also shows that a new talk is put in front of an
    // earlier one and becomes the selected one.
    for (const QString& name : { QStringLiteral("Bilder.pdf"), QStringLiteral("STORA.PDF") }) {
        const std::optional<Talk> talk = await(library.importFile(pdf(name, threePages)));
        ASSERT_TRUE(talk) << name.toStdString() << ": " << library.importError().value_or(QString()).toStdString();
        EXPECT_EQ(talk->title, QFileInfo(name).completeBaseName());
        EXPECT_EQ(library.talks().first(), *talk);
        EXPECT_EQ(library.selectedID(), talk->id);
        EXPECT_EQ(talk->camera, CameraLayout::defaultCircle());
        ASSERT_EQ(talk->slides.size(), 3);

        const QString folder = store.assetsDirectory(talk->id);
        EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions())
            << "the pages are the user's alone";
        const QColor colours[] = { Qt::red, Qt::green, Qt::blue };
        for (int i = 0; i < 3; ++i) {
            const Slide& slide = talk->slides[i];
            EXPECT_EQ(slide.layout, SlideLayout::Image);
            EXPECT_EQ(slide.image, QStringLiteral("sida-00%1.png").arg(i + 1));
            EXPECT_EQ(slide.prompt, SlidePrompt::free());
            EXPECT_TRUE(slide.heading.isEmpty() && slide.points.isEmpty() && slide.body.isEmpty());
            const QImage page(*store.imagePath(talk->id, *slide.image));
            ASSERT_EQ(page.size(), QSize(1920, 1080)) << slide.image->toStdString();
            // The centre lies inside the coloured rectangle on all three pages. The corner is
            // white for two reasons: on the wide pages the rectangle starts at x 480, and on the
            // portrait page the corner lies outside the sheet.
            EXPECT_TRUE(near(page.pixelColor(960, 540), colours[i])) << "page " << i + 1;
            EXPECT_TRUE(near(page.pixelColor(10, 10), Qt::white)) << "page " << i + 1 << " lies on white";
        }
        // The portrait page is fitted, not stretched: 763 pixels wide, its red middle half spans
        // x 769 to 1150 (stretched, it would span 480 to 1440).
        const QImage portrait(*store.imagePath(talk->id, QStringLiteral("sida-001.png")));
        QDir().mkpath(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/talks"));
        portrait.save(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/talks/pdf-import-portrait-page.png"));
        // The fitted page covers about x 578 to 1341. So 600 and 1300 fall on its white edges,
        // where a stretched page would be red, and 780 and 1140 fall just inside the red.
        EXPECT_TRUE(near(portrait.pixelColor(600, 540), Qt::white));
        EXPECT_TRUE(near(portrait.pixelColor(780, 540), Qt::red));
        EXPECT_TRUE(near(portrait.pixelColor(1140, 540), Qt::red));
        EXPECT_TRUE(near(portrait.pixelColor(1300, 540), Qt::white));
    }
}

TEST_F(TalkImportTest, TextAndMarkdownFilesAreReadAsTalkText)
{
    // Set before the imports so that the last line can tell whether a success clears an earlier
    // message.
    library.setImportError(QStringLiteral("Ett tidigare fel"));
    // The first text has three parts divided by ---; its opening line is no heading and the next
    // heading is empty, so the title comes from the third. Without a heading the file name is
    // used, and blanks alone give a talk of no slides. In the last case the byte order mark has to
    // be removed, or the # would not stand first on its line.
    const struct {
        QString name;
        QByteArray content;
        QString title;
        int slides;
    } cases[] = {
        { QStringLiteral("föredrag.md"), "Inledning\n---\n# \n---\n## Första rubriken\n- punkt\r\n???\r\n- stödord",
            QStringLiteral("Första rubriken"), 3 },
        { QStringLiteral("anteckningar.txt"), "Bara text\n\n---\n\nMer text", QStringLiteral("anteckningar"), 2 },
        { QStringLiteral("tom.txt"), " \n\t\n", QStringLiteral("tom"), 0 },
        { QStringLiteral("med.bom.md"), "\xEF\xBB\xBF# Med BOM", QStringLiteral("Med BOM"), 1 },
    };
    for (const auto& c : cases) {
        const std::optional<Talk> talk = await(library.importFile(write(c.name, c.content)));
        ASSERT_TRUE(talk) << c.name.toStdString();
        EXPECT_EQ(talk->title, c.title);
        EXPECT_EQ(talk->slides.size(), c.slides) << c.name.toStdString();
        EXPECT_EQ(library.selectedID(), talk->id);
    }
    EXPECT_EQ(library.talks().size(), 4);
    EXPECT_EQ(library.talks().first().slides.first().heading, QStringLiteral("Med BOM"));
    EXPECT_EQ(library.importError(), QStringLiteral("Ett tidigare fel")) << "a successful import leaves it";
}

TEST_F(TalkImportTest, FailuresSayWhyAndAddNothing)
{
    // A file where the folder of the talks' assets should be: no page can be written, also as root.
    writeAll(dir.file(QStringLiteral("talks")), "not a folder");
    const QString big = write(QStringLiteral("stor.pdf"), "%PDF");
    // One byte over the limit. resize() extends the file without real content, so the size alone
    // must decide, for the PDF and for its copy with the .md ending.
    QFile(big).resize(TalkFileImport::maxFileBytes + 1);
    QFile::copy(big, file(QStringLiteral("stor.md")));
    const QString good = pdf(QStringLiteral("bra.pdf"), threePages);
    const QString longPdf = pdf(QStringLiteral("lång.pdf"), QList<PdfPage>(501, { wide, QColor(Qt::gray) }));

    // In latin1.txt the byte E5 is followed by a space, which is not valid UTF-8. bra.pdf can be
    // read and fails later, when its pages are to be saved. The long PDF has one page more than
    // the 500 allowed.
    const struct {
        QString path;
        QString error;
    } cases[] = {
        { write(QStringLiteral("latin1.txt"), "Hej p\xE5 dig"), QStringLiteral("Kunde inte läsa latin1.txt.") },
        { file(QStringLiteral("saknas.md")), QStringLiteral("Kunde inte läsa saknas.md.") },
        { write(QStringLiteral("trasig.pdf"), "%PDF-1.4 inte alls en pdf"),
            QStringLiteral("Kunde inte öppna PDF:en.") },
        { write(QStringLiteral("tom.pdf"), ""), QStringLiteral("Kunde inte öppna PDF:en.") },
        { file(QStringLiteral("saknas.pdf")), QStringLiteral("Kunde inte öppna PDF:en.") },
        { good, QStringLiteral("Kunde inte spara sidorna i föredragets mapp.") },
        { big, QStringLiteral("stor.pdf är för stor: en fil får vara högst 200 MB.") },
        { file(QStringLiteral("stor.md")), QStringLiteral("stor.md är för stor: en fil får vara högst 200 MB.") },
        { longPdf, QStringLiteral("PDF:en har 501 sidor: högst 500 sidor kan läsas in.") },
    };
    for (const auto& c : cases) {
        // Cleared before each case, so that the message checked below comes from this import and
        // not from the one before.
        library.setImportError(std::nullopt);
        EXPECT_EQ(await(library.importFile(c.path)), std::nullopt) << c.path.toStdString();
        EXPECT_EQ(library.importError(), c.error) << c.path.toStdString();
        EXPECT_TRUE(library.talks().isEmpty()) << c.path.toStdString();
    }
    // A failed import must not leave a save waiting either, which could still write a talk to disk
    // later.
    EXPECT_FALSE(library.hasPendingSaves());
}

TEST_F(TalkImportTest, PagesThatCannotBeWrittenAreLeftOutAndSaidSo)
{
    const QString path = pdf(QStringLiteral("x.pdf"), threePages);
    const QUuid id = QUuid::createUuid();
    // Something in the way of the second page's picture.
    QDir().mkpath(store.assetsDirectory(id) + QStringLiteral("/sida-002.png/inside"));

    const auto pages = TalkFileImport::renderPdf(path, id, store);
    ASSERT_TRUE(pages) << pages.detail().toStdString();
    EXPECT_EQ(pages.value().pageCount, 3);
    ASSERT_EQ(pages.value().slides.size(), 2);
    EXPECT_EQ(pages.value().slides[0].image, QStringLiteral("sida-001.png"));
    // Pictures are numbered by page and not by slide: with page 2 left out, the second slide still
    // points to sida-003.png. pageCount likewise counts the pages of the PDF, so the warning can
    // say 2 of 3.
    EXPECT_EQ(pages.value().slides[1].image, QStringLiteral("sida-003.png"));
    EXPECT_EQ(pages.value().warning, QStringLiteral("Bara 2 av PDF:ens 3 sidor kunde läsas in."));
}
