// ctest-labels: hardening
#include "ArpabetPhones.h"
#include "platform/pocketsphinx/EspeakPhonemizer.h"

#include "support/MissingService.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::readAll;
using velmora::test::TempDir;
using velmora::test::writeAll;

namespace {

QSet<QByteArray> arpabet()
{
    return test::arpabetPhones();
}

} // namespace

// espeak-ng says nothing at all for a word of punctuation alone; a thousand such words among real
// ones must not cost a run each. The same words asked for again (the recogniser builds two
// language models of one script) cost none.
TEST(EspeakPhonemizerHardeningTest, UnpronounceableWordsTakeABoundedNumberOfRunsAndWordsAskedAgainNone)
{
    const QString espeak = QStandardPaths::findExecutable(QString::fromLatin1(EspeakPhonemizer::defaultProgram));
    if (espeak.isEmpty())
        VELMORA_SKIP_WITHOUT_SERVICE("espeak-ng is not installed");
    TempDir dir;
    // Counts its runs, then is espeak-ng.
    const QString counter = dir.file(QStringLiteral("runs"));
    const QString program = dir.file(QStringLiteral("espeak-counting"));
    // Each start appends one line to the counter file. exec then replaces the shell with the real
    // program, which keeps the arguments, standard input and exit status as the caller set them
    // up.
    writeAll(program, "#!/bin/sh\necho run >> '" + counter.toUtf8() + "'\nexec '" + espeak.toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QStringList marks { "—", "…", "_", "|", "“", "”", "·", "«" };
    QStringList words;
    // Every eight words the marks get one character longer, so all 1000 are distinct: i = 0 gives
    // one "—", i = 8 gives two, and i = 999 gives 125 times "«". Repeated words could be merged
    // and would prove nothing.
    for (int i = 0; words.size() < 1000; ++i)
        words.append(marks[i % marks.size()].repeated(1 + i / marks.size()));
    const QStringList spoken { "brannoch", "hello", "kerrowan", "st", "Mr", "e.g" };
    // The real words land at 0, 150, up to 750, scattered among the marks, which makes 1006 words
    // in all.
    for (qsizetype i = 0; i < spoken.size(); ++i)
        words.insert(i * 150, spoken[i]);

    const EspeakPhonemizer phonemizer(QStringLiteral("en-us"), arpabet(), std::chrono::seconds(60), program);
    const QHash<QString, QByteArray> found = phonemizer.pronounce(words);

    const qsizetype runs = readAll(counter).count("run");
    // Division rounded up: at 100 words a run, 1006 words would give (1006 + 99) / 100 = 11 runs.
    const qsizetype bound = (words.size() + EspeakPhonemizer::wordsPerRun - 1) / EspeakPhonemizer::wordsPerRun;
    std::printf("[ figures  ] %lld words in %lld espeak-ng runs\n", static_cast<long long>(words.size()),
        static_cast<long long>(runs));
    EXPECT_LE(runs, bound);
    EXPECT_EQ(QStringList(found.keys()).size(), spoken.size()) << "only the spoken words have a pronunciation";
    EXPECT_EQ(found.value(QStringLiteral("brannoch")), QByteArray("B R AE N AA K"));
    EXPECT_EQ(found.value(QStringLiteral("hello")), QByteArray("HH AH L OW"));
    EXPECT_EQ(found.value(QStringLiteral("Mr")), QByteArray("M IH S T ER"));
    for (const QString& word : spoken)
        EXPECT_TRUE(found.contains(word)) << word.toStdString();

    // The second call has to remember the words without a pronunciation too; otherwise the 1000
    // marks would be run again.
    EXPECT_EQ(phonemizer.pronounce(words), found);
    // A different, shorter list shows that answers are kept by word and not by list, and that the
    // result holds only words asked for.
    EXPECT_EQ(phonemizer.pronounce({ QStringLiteral("hello"), QStringLiteral("—") }),
        (QHash<QString, QByteArray> { { QStringLiteral("hello"), QByteArray("HH AH L OW") } }));
    EXPECT_EQ(readAll(counter).count("run"), runs) << "words asked for again ran espeak-ng again";
}
