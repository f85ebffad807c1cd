// ctest-labels: import
#include "AppModelFixture.h"

#include "app/import/ScriptImporter.h"

#include <QDir>
#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// The application model with an importer whose .doc converter is a script of the test's own.
class AppModelImportTest : public AppModelFixture {
protected:
    // The base fixture has already made a model without an importer, and this one replaces it. The
    // importer must exist first, because the model gets only a plain pointer to it and the test
    // keeps the ownership.
    AppModelImportTest()
    {
        const QString converter = dir.file(QStringLiteral("converter"));
        // The script prints the same line whatever it is asked to convert, so a .doc file here
        // needs no real Word content. The sleep of 0.2 s keeps an import under way long enough for
        // a test to start others, or to destroy the model, in the meantime.
        writeAll(converter, "#!/bin/sh\nsleep 0.2\necho 'From Word'\n");
        // A newly written file is not executable, and setPermissions replaces the whole set, so
        // reading and writing are listed again.
        QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ScriptImporter::Options options;
        options.docConverter = converter;
        importer = std::make_unique<ScriptImporter>(options);
        model = std::make_unique<AppModel>(AppModel::Services {
            clock, store, paceProfile, overlay, rig, screens, makePrompter, makeStudio, nullptr, importer.get() });
    }
    // Members of this class are destroyed before those of the base, so the importer would go while
    // the model still pointed to it. Resetting here puts the model first.
    ~AppModelImportTest() override { model.reset(); }

    QUrl file(const QString& name, const QByteArray& content)
    {
        const QString path = dir.file(name);
        writeAll(path, content);
        return QUrl::fromLocalFile(path);
    }

    // Runs the event loop until the import has ended, whether it succeeded or failed, so that
    // checks after the call see its result.
    void import(const QUrl& url) { QCoro::waitFor(model->importText(url)); }

    std::unique_ptr<ScriptImporter> importer;
};

} // namespace

TEST_F(AppModelImportTest, TheImportedScriptComesFirstSelectedAndIsSavedAfterThePause)
{
    // The load saves the sample, which is why the file equals the list from before the import
    // until the new save falls due.
    load();
    const QList<Script> before = model->scripts();
    QSignalSpy selections(model.get(), &AppModel::selectedIDChanged);
    import(file(QStringLiteral("Intro.md"), "# Welcome\n- **Bold** words of a bullet\n"));

    ASSERT_EQ(model->scripts().size(), before.size() + 1);
    const Script imported = model->scripts().first();
    EXPECT_EQ(model->scripts().mid(1), before);
    EXPECT_EQ(imported.title, QStringLiteral("Intro"));
    EXPECT_EQ(imported.body, QStringLiteral("Welcome\nBold words of a bullet\n"));
    EXPECT_EQ(imported.languageOverride, std::nullopt);
    // Virtual time moves only when the test advances it, so both dates can be compared exactly,
    // however long the import really took.
    EXPECT_EQ(imported.createdAt, clock.now());
    EXPECT_EQ(imported.updatedAt, clock.now());
    EXPECT_EQ(model->selectedID(), imported.id);
    EXPECT_EQ(selections.count(), 1);
    EXPECT_EQ(model->activeAlert(), std::nullopt);

    // The save is due 1.5 s after the change: at 1.4 s the file is still the old one, and the next
    // 0.2 s bring the time to 1.6 s.
    advance(1.4);
    EXPECT_EQ(onDisk(), before) << "the save waits for the pause after the last change";
    advance(0.2);
    ASSERT_FALSE(onDisk().isEmpty());
    EXPECT_EQ(onDisk().first().id, imported.id);
    EXPECT_EQ(onDisk().first().body, imported.body);
}

TEST_F(AppModelImportTest, AFailedImportRaisesItsAlertAndChangesNothing)
{
    load();
    const QList<Script> before = model->scripts();
    const QUuid selected = model->selectedID();
    // A folder with the name of a text file exists but cannot be read as one. It stands for a
    // failed read that does not depend on permissions, which would not stop root.
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("Kapitel.txt"))));
    const QString unreadable = QStringLiteral("” — filen är inte åtkomlig.");
    const QString unsupported = QStringLiteral("” — formatet stöds inte eller filen är tom.");
    // The first three files can be read but give no script: only white space, binary data, a
    // broken archive. The last three cannot be read at all: a folder, a file that does not exist,
    // an address that is not local. The two groups have different messages, and each message names
    // the file. The length 16 is passed for the image because its bytes contain zeros, at which a
    // plain C string would end.
    const struct {
        QUrl url;
        QString message;
    } cases[] = {
        { file(QStringLiteral("Tomt.txt"), " \n\n\t "),
            QStringLiteral("Kunde inte importera ”Tomt.txt") + unsupported },
        { file(QStringLiteral("Bild.txt"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)),
            QStringLiteral("Kunde inte importera ”Bild.txt") + unsupported },
        { file(QStringLiteral("Trasig.docx"), "PK but no archive"),
            QStringLiteral("Kunde inte importera ”Trasig.docx") + unsupported },
        { QUrl::fromLocalFile(dir.file(QStringLiteral("Kapitel.txt"))),
            QStringLiteral("Kunde inte läsa ”Kapitel.txt") + unreadable },
        { QUrl::fromLocalFile(dir.file(QStringLiteral("Borta.md"))),
            QStringLiteral("Kunde inte läsa ”Borta.md") + unreadable },
        { QUrl(QStringLiteral("https://example.org/Fjärran.md")),
            QStringLiteral("Kunde inte läsa ”Fjärran.md") + unreadable },
    };
    // Starts null, so the first alert must also have a real id. No alert is dismissed between the
    // cases: a new import failure replaces the one on screen.
    QUuid lastAlert;
    for (const auto& c : cases) {
        import(c.url);
        const std::optional<AppModel::UserAlert> alert = model->activeAlert();
        ASSERT_TRUE(alert) << c.url.toString().toStdString();
        EXPECT_EQ(alert->title, QStringLiteral("Import misslyckades"));
        EXPECT_EQ(alert->message, c.message);
        EXPECT_NE(alert->id, lastAlert) << "every failure is an alert of its own";
        lastAlert = alert->id;
        EXPECT_EQ(model->scripts(), before);
        EXPECT_EQ(model->selectedID(), selected);
    }
    // Longer than the save delay of 1.5 s, so a save scheduled by a failed import would have
    // reached the file by now.
    advance(2);
    EXPECT_EQ(onDisk(), before);
    EXPECT_FALSE(model->needsOrderlyTermination());
}

TEST_F(AppModelImportTest, FilesImportedOneAfterAnotherArriveInThatOrder)
{
    load();
    // The slow converter reads the first file while the others wait their turn.
    const QUrl word = file(QStringLiteral("Gammal.doc"), "old Word");
    const QUrl text = file(QStringLiteral("Text.txt"), "plain");
    const QUrl markdown = file(QStringLiteral("Noter.md"), "# Notes");
    // All three are started before any is waited for. Without a queue the two plain files would be
    // done during the converter's sleep, and the Word script, arriving last, would be on top.
    QCoro::Task<> first = model->importText(word);
    QCoro::Task<> second = model->importText(text);
    QCoro::Task<> third = model->importText(markdown);
    // Waiting for the last one first is enough to let all three run, as it cannot end before those
    // ahead of it. The other two waits then collect tasks that have ended.
    QCoro::waitFor(std::move(third));
    QCoro::waitFor(std::move(second));
    QCoro::waitFor(std::move(first));
    ASSERT_GE(model->scripts().size(), 3);
    // Each import puts its script at the front, so arrival in the order Word, text, Markdown reads
    // backwards in the list. The selection is the latest arrival.
    EXPECT_EQ(model->scripts().at(0).title, QStringLiteral("Noter"));
    EXPECT_EQ(model->scripts().at(1).title, QStringLiteral("Text"));
    EXPECT_EQ(model->scripts().at(2).title, QStringLiteral("Gammal"));
    EXPECT_EQ(model->scripts().at(2).body, QStringLiteral("From Word\n"));
    EXPECT_EQ(model->selectedID(), model->scripts().at(0).id);
}

TEST_F(AppModelImportTest, AnImportThatEndsAfterTheModelIsGoneChangesNothing)
{
    load();
    QCoro::Task<> pending = model->importText(file(QStringLiteral("Gammal.doc"), "old Word"));
    // The converter is still asleep here, so the import resumes when its model no longer exists.
    // It must still end, or the wait below would hang, and it must not touch the model. The
    // importer and the store live on in the fixture.
    model.reset();
    QCoro::waitFor(std::move(pending));
    settle();
    EXPECT_EQ(onDisk().size(), 1) << "only the sample";
}
