// ctest-labels: import
#include "app/import/ScriptImporter.h"

#include "support/MissingService.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <optional>
#include <random>
#include <utility>
#include <vector>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

using Entries = std::vector<std::pair<const char*, QByteArray>>;

// A zip archive of `entries`, compressed as Word compresses its documents.
QByteArray zipArchive(const Entries& entries)
{
    // The archive is written to disk and read back whole, so the bytes returned stand on their own
    // once the temporary directory is gone.
    TempDir dir;
    const QString path = dir.file(QStringLiteral("archive.zip"));
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(zip, nullptr) << error;
    for (const auto& [name, data] : entries) {
        // The last argument, 0, leaves the buffer with the caller: libzip neither copies nor frees
        // it. The bytes of each entry must therefore stay alive until zip_close, which they do
        // because `entries` is held by the caller for the whole function.
        zip_source_t* source = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        // A source that was added belongs to the archive from here on, so nothing frees it in this
        // function.
        EXPECT_GE(zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8), 0) << zip_strerror(zip);
    }
    // The entries are compressed and written only at this call. Reading the file any earlier would
    // not give a complete archive.
    EXPECT_EQ(zip_close(zip), 0);
    return readAll(path);
}

// The body goes in unescaped, so it has to be well-formed XML by itself. It may use the prefixes w
// and mc, which are declared on the root element.
QByteArray wordDocument(const QByteArray& body)
{
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
           R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><w:body>)"
        + body + "<w:sectPr/></w:body></w:document>";
}

// For the rows that need an otherwise ordinary Word file. Rows about a missing or broken document
// part call zipArchive directly instead.
QByteArray docx(const QByteArray& body)
{
    return zipArchive({ { "[Content_Types].xml", "<Types/>" }, { "word/document.xml", wordDocument(body) } });
}

// The byte-order mark comes first in the result, for example FF FE for UTF-16 LE and FE FF for
// UTF-16 BE, which is what lets a reader tell the two apart.
QByteArray encoded(QStringConverter::Encoding encoding, const QString& text)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

// The seed is fixed and the standard defines the sequence of this generator, so the same bytes
// come out on every run and a failure can be repeated.
QByteArray randomBytes(qsizetype count)
{
    std::mt19937 random(7);
    // The array may start uninitialized because the loop below writes each byte of it.
    QByteArray bytes(count, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random() & 0xFF);
    return bytes;
}

QUrl urlOf(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// How a row's file is made.
enum class Make { File, Folder, Fifo, Sparse, Nothing };

// One row of the table. The rows are filled in by position, so changing the order of these fields
// changes the meaning of the rows below.
struct Case {
    const char* what;
    QString fileName;
    QByteArray content;
    // Empty means the read has to succeed, and only then are title and body compared. Rows that
    // fail leave those two out or empty.
    std::optional<ImportFailure> failure;
    // For a success.
    QString title;
    QString body;
    // Last and with a default, so that only the rows needing something other than an ordinary file
    // have to spell it out.
    Make make = Make::File;
};

// Returns the path even when nothing was made there, which is how the row for a missing file gets
// its path. The content of a row is used for Make::File alone.
QString makeFile(const TempDir& dir, const Case& c)
{
    const QString path = dir.file(c.fileName);
    switch (c.make) {
    case Make::File:
        writeAll(path, c.content);
        break;
    case Make::Folder:
        EXPECT_TRUE(QDir().mkpath(path));
        break;
    case Make::Fifo:
        // No process ever opens the other end. An ordinary blocking open for reading would wait
        // here for a writer, so an importer that did not look at the kind of file first would hang
        // the test.
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case Make::Sparse: {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte more than the limit, the smallest size that must be refused. Growing the file
        // by resize avoids writing out that much data.
        EXPECT_TRUE(file.resize(ScriptImporter::defaultMaxBytes + 1));
        break;
    }
    case Make::Nothing:
        break;
    }
    return path;
}

std::vector<Case> readerCases()
{
    // Each paragraph tries one rule. The w:tab inside w:tabs only defines a tab stop, so
    // "Välkommen" gets no tab, while the one inside a run becomes a tab and w:br a line end. The
    // empty paragraph gives an empty line. The field's instruction and the deleted run with its
    // break vanish, leaving "3 kvar". "ruta" stands in both alternatives but may appear once. Each
    // table cell gets its own line, and the Markdown signs of the last paragraph are removed as in
    // a text file.
    const QByteArray wordBody = R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/><w:tabs><w:tab w:val="left" w:pos="709"/>)"
                                R"(</w:tabs></w:pPr><w:r><w:t>Välkommen</w:t></w:r></w:p>)"
                                R"(<w:p><w:r><w:t xml:space="preserve">Namn: </w:t></w:r><w:r><w:tab/><w:t>Ada</w:t>)"
                                R"(</w:r><w:r><w:br/><w:t>ny rad</w:t></w:r></w:p><w:p/>)"
                                R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE )"
                                R"(</w:instrText></w:r><w:r><w:t>3</w:t></w:r><w:del w:id="1"><w:r><w:br/>)"
                                R"(<w:delText>borttaget</w:delText></w:r></w:del><w:r><w:t xml:space="preserve"> kvar)"
                                R"(</w:t></w:r></w:p><w:p><w:r><mc:AlternateContent><mc:Choice Requires="wps">)"
                                R"(<w:t>ruta</w:t></mc:Choice><mc:Fallback><w:t>ruta</w:t></mc:Fallback>)"
                                R"(</mc:AlternateContent></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell ett)"
                                R"(</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>cell två</w:t></w:r></w:p></w:tc>)"
                                R"(</w:tr></w:tbl><w:p><w:r><w:t>- **Sista** raden</w:t></w:r></w:p>)";
    // Sixty mebibytes of text in a few dozen kilobytes.
    const QByteArray bomb = docx("<w:p><w:r><w:t>" + QByteArray(60 * 1024 * 1024, 'a') + "</w:t></w:r></w:p>");
    // In Latin-1 the "ä" of "Kära" is the single byte E4 followed by a plain "r", which is not
    // valid UTF-8. The bytes can therefore not pass for UTF-8, and the reader has to fall back to
    // another encoding to get this same text.
    const QString swedish = QStringLiteral("Kära åhörare, välkommen till kvällens föreläsning om hur man läser "
                                           "ett manus högt utan att tappa tråden.\n");
    // Encoded in both byte orders below. The heading sign has to go in either case, which shows
    // that the marks are removed after decoding.
    const QString wide = QStringLiteral("# Rubrik\nÅtta år på scen.\n");
    // Printable ASCII and line ends only, in a file named .txt, so neither the extension nor
    // control characters give it away. It has to be recognised by what it says.
    const QByteArray pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\ntrailer\n<< /Root 1 0 R "
                           ">>\n%%EOF\n";
    const auto unsupported = ImportFailure::Unsupported;
    const auto inaccessible = ImportFailure::Inaccessible;
    // Successes come first, with {} in the place of the failure, then the failures. All rows share
    // one directory, so each file name may be used once. The NUL row passes its length, 4 + 1 + 10
    // = 15, because a plain literal would end at the NUL. One escape character in a sentence is
    // accepted, whereas the row of mostly control characters has 9 of them among 14 characters.
    return {
        { "Markdown", QStringLiteral("Intro.md"), "# Welcome\n- **Bold** words of a bullet\n", {},
            QStringLiteral("Intro"), QStringLiteral("Welcome\nBold words of a bullet\n") },
        { "plain text loses its dashes too", QStringLiteral("a.b.txt"), "- first\nsecond", {}, QStringLiteral("a.b"),
            QStringLiteral("first\nsecond") },
        { "Windows line ends", QStringLiteral("Windows.txt"), "One\r\nTwo\r\n\r\nThree", {}, QStringLiteral("Windows"),
            QStringLiteral("One\nTwo\n\nThree") },
        { "blank lines around the text stay", QStringLiteral("README"), "\n\n  Text  \n\n", {},
            QStringLiteral("README"), QStringLiteral("\n\n  Text  \n\n") },
        { "UTF-8 with a byte-order mark", QStringLiteral("Bom.md"), "\xEF\xBB\xBF# Rubrik\n", {}, QStringLiteral("Bom"),
            QStringLiteral("Rubrik\n") },
        { "Latin-1", QStringLiteral("Latin.txt"), swedish.toLatin1(), {}, QStringLiteral("Latin"), swedish },
        { "UTF-16 LE with a byte-order mark", QStringLiteral("Wide.txt"), encoded(QStringConverter::Utf16LE, wide), {},
            QStringLiteral("Wide"), QStringLiteral("Rubrik\nÅtta år på scen.\n") },
        { "UTF-16 BE with a byte-order mark", QStringLiteral("Big.txt"), encoded(QStringConverter::Utf16BE, wide), {},
            QStringLiteral("Big"), QStringLiteral("Rubrik\nÅtta år på scen.\n") },
        { "one stray control character", QStringLiteral("Escape.txt"),
            "A line with one escape \x1b in a text that is otherwise plain.", {}, QStringLiteral("Escape"),
            QStringLiteral("A line with one escape \x1b in a text that is otherwise plain.") },
        { "Word, extension in upper case", QStringLiteral("Talk.DOCX"), docx(wordBody), {}, QStringLiteral("Talk"),
            QStringLiteral("Välkommen\nNamn: \tAda\nny rad\n\n3 kvar\nruta\ncell ett\ncell två\nSista raden") },

        { "blank text", QStringLiteral("Blank.txt"), " \n\t\r\n  ", unsupported },
        { "empty file", QStringLiteral("Empty.md"), "", unsupported },
        { "random bytes", QStringLiteral("Data.txt"), randomBytes(4096), unsupported },
        { "a PDF document without binary streams", QStringLiteral("Paper.txt"), pdf, unsupported },
        { "mostly control characters", QStringLiteral("Controls.txt"), "a\x01\x02\x03 b\x04\x05\x06\x07 c\x0e\x0f",
            unsupported },
        { "a NUL character", QStringLiteral("Nul.txt"), QByteArray("Text\0with a NUL", 15), unsupported },
        { "larger than the limit", QStringLiteral("Huge.txt"), {}, unsupported, {}, {}, Make::Sparse },
        { "Word document part past the limit", QStringLiteral("Bomb.docx"), bomb, unsupported },
        { "Word file that is no archive", QStringLiteral("Fake.docx"), "Just text", unsupported },
        { "archive without a document part", QStringLiteral("Empty.docx"),
            zipArchive({ { "word/styles.xml", "<w:styles/>" } }), unsupported },
        { "malformed document part", QStringLiteral("Broken.docx"),
            zipArchive({ { "word/document.xml", "<w:document><w:body>" } }), unsupported },
        { "document part with a document type", QStringLiteral("Typed.docx"),
            zipArchive({ { "word/document.xml", "<!DOCTYPE w:document [<!ENTITY x \"y\">]>" + wordDocument("") } }),
            unsupported },
        { "Word document without text", QStringLiteral("Blank.docx"), docx("<w:p/><w:p><w:r><w:t> </w:t></w:r></w:p>"),
            unsupported },
        { "a folder", QStringLiteral("Folder.txt"), {}, inaccessible, {}, {}, Make::Folder },
        { "a pipe, which must not be waited on", QStringLiteral("Pipe.md"), {}, inaccessible, {}, {}, Make::Fifo },
        { "a missing file", QStringLiteral("Missing.md"), {}, inaccessible, {}, {}, Make::Nothing },
    };
}

} // namespace

// Runs the whole table through the synchronous reader with default options. The text in `what`
// goes into each message, since the line of a failed check does not tell which row it was.
TEST(ScriptImporterTest, EachFileGivesItsTextOrTheRightFailure)
{
    TempDir dir;
    for (const Case& c : readerCases()) {
        const QString path = makeFile(dir, c);
        const Result<ImportedText, ImportFailure> read = ScriptImporter::readNow(urlOf(path), {});
        // The ASSERT lines guard the access that follows: the failure is looked at only when there
        // is one, and the text only when the read succeeded. A row that ends the wrong way stops
        // the test, while a wrong kind or text lets the later rows run.
        if (c.failure) {
            ASSERT_FALSE(read) << c.what;
            EXPECT_EQ(read.failure().kind, *c.failure) << c.what << ": " << read.detail().toStdString();
        } else {
            ASSERT_TRUE(read) << c.what << ": " << read.detail().toStdString();
            EXPECT_EQ(*read, (ImportedText { c.title, c.body })) << c.what << ": " << read->body.toStdString();
        }
    }
}

// Works on names alone, so none of these files has to exist. A name that starts with its only dot
// keeps it, because nothing would be left in front, and a trailing dot counts as an empty
// extension. The dot in folder.d plays no part, as only the last segment of the path is passed on.
TEST(ScriptImporterTest, TheTitleIsTheFileNameWithoutItsLastExtension)
{
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        { "/tmp/Intro.md", "Intro" },
        { "/tmp/a.b.txt", "a.b" },
        { "/tmp/folder.d/README", "README" },
        { "/tmp/.profile", ".profile" },
        { "/tmp/Talk.", "Talk" },
    };
    for (const auto& c : cases) {
        const QString fileName = urlOf(QString::fromUtf8(c.path)).fileName();
        EXPECT_EQ(ScriptImporter::title(fileName), QString::fromUtf8(c.title)) << c.path;
    }
}

// The same file name is read without trouble from disk in the table above, so it is the scheme
// that makes this one fail. It counts as a file that cannot be reached, not as one of an
// unsupported kind.
TEST(ScriptImporterTest, OnlyLocalFilesAreRead)
{
    const Result<ImportedText, ImportFailure> read
        = ScriptImporter::readNow(QUrl(QStringLiteral("https://example.org/Intro.md")), {});
    ASSERT_FALSE(read);
    EXPECT_EQ(read.failure().kind, ImportFailure::Inaccessible);
}

// The converter of .doc files is a script of the test's own that writes down its arguments.
class LegacyDocTest : public ::testing::Test {
protected:
    // Builds an executable shell script that first records its arguments, one on each line, and
    // then runs `script`, whose output and exit status play the converter's part. The quoted "$@"
    // keeps an argument with spaces on one line. Each call overwrites the previous converter, and
    // each run replaces the recorded arguments.
    QString converter(const QByteArray& script)
    {
        const QString path = dir.file(QStringLiteral("converter"));
        writeAll(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(argumentsPath) + "'\n" + script);
        // Without the execute permission the script could not be started as a program of its own.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Reads a file in the test's directory with the given converter. The default limit is long
    // enough for the small scripts here, so only a case about time needs to pass its own.
    Result<ImportedText, ImportFailure> read(
        const QString& converterPath, const QString& fileName, std::chrono::milliseconds timeLimit = 10s)
    {
        const QString path = dir.file(fileName);
        // The placeholder is written only when nothing is there yet, which leaves a folder made by
        // the test as it is. Its content does not matter to these converters, as none of them
        // opens the file.
        if (!QFile::exists(path))
            writeAll(path, "not really Word");
        ScriptImporter::Options options;
        options.docConverter = converterPath;
        options.converterTimeLimit = timeLimit;
        return ScriptImporter::readNow(urlOf(path), options);
    }

    // Has to stay above argumentsPath: members are initialized in the order of their declaration,
    // and that one calls dir.file().
    TempDir dir;
    // The converter script creates this file when it runs, so its absence proves that no converter
    // was started.
    const QString argumentsPath = dir.file(QStringLiteral("arguments"));
};

TEST_F(LegacyDocTest, TheConverterGetsTheAbsolutePathAsOneArgument)
{
    // A name that a shell would run and that a converter would take for an option.
    const QString fileName = QStringLiteral("-x; touch pwned'.doc");
    // The converter's output is treated like a text file: the heading sign and the dash are
    // removed, while the empty line between them stays.
    const Result<ImportedText, ImportFailure> result = read(converter("printf '# Rubrik\\n\\n- punkt\\n'"), fileName);
    ASSERT_TRUE(result) << result.detail().toStdString();
    EXPECT_EQ(*result, (ImportedText { QStringLiteral("-x; touch pwned'"), QStringLiteral("Rubrik\n\npunkt\n") }));
    // Splitting leaves an empty piece after the last line end, which is dropped here. Had the name
    // been broken up at its spaces, more than five arguments would be listed.
    const QStringList arguments = QString::fromUtf8(readAll(argumentsPath)).split(u'\n', Qt::SkipEmptyParts);
    // The path comes last and is absolute. It starts with the directory and not with the "-" of
    // the name, so a converter cannot mistake it for an option.
    EXPECT_EQ(arguments,
        (QStringList { QStringLiteral("-m"), QStringLiteral("UTF-8.txt"), QStringLiteral("-w"), QStringLiteral("0"),
            dir.file(fileName) }));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned"))) << "no shell ran";
}

// Whatever goes wrong with the converter, the result is Unsupported and no partial text comes
// through, not even the half a text printed before exit status 3.
TEST_F(LegacyDocTest, AConverterThatFailsHangsOrFloodsGivesNoText)
{
    const struct {
        const char* what;
        QByteArray script;
        // Rows that leave this out get ten seconds. Only the hanging converter has a short limit,
        // so the test does not have to sit through its sleep of thirty seconds.
        std::chrono::milliseconds timeLimit = 10s;
    } cases[] = {
        { "fails", "echo 'Half a text'; exit 3" },
        { "writes only blanks", "printf '\\n  \\n'" },
        { "hangs", "exec sleep 30", 300ms },
        { "writes more than the limit", "exec head -c 60000000 /dev/zero" },
    };
    // Each pass replaces the script at the same path and reuses the Old.doc made by the first.
    for (const auto& c : cases) {
        const Result<ImportedText, ImportFailure> result
            = read(converter(c.script), QStringLiteral("Old.doc"), c.timeLimit);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.failure().kind, ImportFailure::Unsupported) << c.what << ": " << result.detail().toStdString();
    }
    // A converter that cannot be started gives the same kind of failure. The document itself is
    // there and readable, so it is not Inaccessible.
    const Result<ImportedText, ImportFailure> missing
        = read(dir.file(QStringLiteral("no-such-converter")), QStringLiteral("Old.doc"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.failure().kind, ImportFailure::Unsupported);
}

// The converter would print usable text if it were started, so a missing check of the file's kind
// would show up as a success.
TEST_F(LegacyDocTest, AFileThatIsNoRegularFileNeverReachesTheConverter)
{
    const QString folder = dir.file(QStringLiteral("Folder.doc"));
    // Made before the call to read(), which then finds the name taken and writes no placeholder
    // over it.
    ASSERT_TRUE(QDir().mkpath(folder));
    const Result<ImportedText, ImportFailure> result = read(converter("echo text"), QStringLiteral("Folder.doc"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.failure().kind, ImportFailure::Inaccessible);
    // Each test gets a fresh fixture and directory, so no earlier run can have left this file
    // behind.
    EXPECT_FALSE(QFile::exists(argumentsPath));
}

// Uses the default options and so the real converter, unlike the tests above with their scripts.
// It needs antiword on the search path.
TEST(ScriptImporterTest, ARealWordDocumentInTheOldFormatThroughAntiword)
{
    if (QStandardPaths::findExecutable(QStringLiteral("antiword")).isEmpty())
        VELMORA_SKIP_WITHOUT_SERVICE("antiword is not installed (scripts/bootstrap installs it)");
    // Written by a word processor from a heading, three paragraphs and a two-item list.
    const QString path = QStringLiteral(VELMORA_FIXTURES_DIR "/import/Manus.doc");
    const Result<ImportedText, ImportFailure> read = ScriptImporter::readNow(urlOf(path), {});
    ASSERT_TRUE(read) << read.detail().toStdString();
    EXPECT_EQ(read->title, QStringLiteral("Manus"));
    // The blank lines around the text stay, as they do for plain text files. Each paragraph is one
    // line however long it is, and the list items have lost their markers.
    EXPECT_EQ(read->body,
        QStringLiteral("\n\nVälkommen till kursen\n\nDet här är ett manus för en prompter som följer rösten medan du "
                       "läser högt.\n\nAndra stycket handlar om å, ä och ö, och om att ta det lugnt mellan "
                       "meningarna.\n\nFörsta punkten i listan\nAndra punkten i listan\n\nTack för att du lyssnade, "
                       "och välkommen tillbaka nästa gång.\n\n"));
}
