// ctest-labels: update-crypto
#include "PrompterCore/update/Minisign.h"

#include "support/Results.h"
#include "support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Failure = Minisign::Failure;

// Keys and signatures made by the minisign command line in a fresh folder.
class MinisignTest : public ::testing::Test {
protected:
    // -W makes keys without a password, so no later signing waits for input. The archive is 22
    // bytes repeated 300 times, 6600 in all, small enough for both kinds of signature.
    void SetUp() override
    {
        ASSERT_TRUE(minisign({ "-G", "-W", "-p", dir.file("a.pub"), "-s", dir.file("a.key") }));
        ASSERT_TRUE(minisign({ "-G", "-W", "-p", dir.file("b.pub"), "-s", dir.file("b.key") }));
        test::writeAll(dir.file("release.tar.gz"), QByteArray("not really an archive\n").repeated(300));
    }

    // Both output channels are merged so that the tool's error text appears in the failure
    // message. Closing its input makes a prompt meet the end of input instead of waiting for the
    // timeout. exitCode is read only after the process is known to have finished.
    bool minisign(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("minisign", arguments);
        process.closeWriteChannel();
        const bool done = process.waitForFinished(30000);
        EXPECT_TRUE(done && process.exitCode() == 0) << process.readAll().toStdString();
        return done && process.exitCode() == 0;
    }

    // The signature text of the file, signed with key "a" or "b".
    QString sign(const QString& file, const QString& key = "a", bool legacy = false)
    {
        // The trusted comment is given explicitly because minisign would otherwise write the
        // current time, and the tests compare it word for word.
        QStringList arguments { "-S", "-s", dir.file(key + ".key"), "-m", file, "-x", file + ".minisig", "-t",
            "timestamp:1\tfile:release.tar.gz" };
        // -l signs the bytes of the file themselves, while the default signs their BLAKE2b hash;
        // this is what prehashed tells apart.
        if (legacy)
            arguments.prepend("-l");
        EXPECT_TRUE(minisign(arguments));
        return QString::fromUtf8(test::readAll(file + ".minisig"));
    }

    Minisign::PublicKey key(const QString& name = "a")
    {
        const auto parsed = Minisign::PublicKey::fromText(QString::fromUtf8(test::readAll(dir.file(name + ".pub"))));
        EXPECT_TRUE(parsed) << parsed.detail().toStdString();
        // A failed parse is reported above, and an empty key is returned so that the failed result
        // isn't dereferenced.
        return parsed ? *parsed : Minisign::PublicKey {};
    }

    // Folds parsing and verifying into one answer: nullopt when the signature holds, otherwise the
    // kind of the first failure. The tests can then compare a single value, whichever step
    // refused.
    std::optional<Failure> verify(const QString& signatureText, const QString& file, const QString& keyName = "a")
    {
        const auto signature = Minisign::Signature::fromText(signatureText);
        if (!signature)
            return signature.failure().kind;
        const auto verified = Minisign::verifyFile(file, *signature, key(keyName));
        if (!verified)
            return verified.failure().kind;
        return std::nullopt;
    }

    // GoogleTest makes a new fixture for each test, so keys and signatures aren't shared between
    // tests.
    test::TempDir dir;
};

// Encodes the whole text once more, comment lines included, which is a second form that keys and
// signatures are accepted in.
QString base64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// The signature text with its line `index` replaced.
QString withLine(const QString& text, int index, const QString& line)
{
    QStringList lines = text.split('\n');
    lines[index] = line;
    return lines.join('\n');
}

TEST_F(MinisignTest, SignaturesOfTheCommandLineVerify)
{
    const QString archive = dir.file("release.tar.gz");
    for (bool legacy : { false, true }) {
        const QString text = sign(archive, "a", legacy);
        const auto signature = Minisign::Signature::fromText(text);
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->prehashed, !legacy);
        EXPECT_EQ(signature->trustedComment, "timestamp:1\tfile:release.tar.gz");
        EXPECT_EQ(verify(text, archive), std::nullopt) << "legacy " << legacy;
        EXPECT_EQ(verify(base64(text), archive), std::nullopt) << "legacy " << legacy;
        // replace changes the string in place, so it works on a copy and text keeps its line feeds
        // for the next loop step.
        QString crlf = text;
        EXPECT_EQ(verify(crlf.replace("\n", "\r\n"), archive), std::nullopt) << "legacy " << legacy;
        EXPECT_EQ(failureOf(Minisign::verifyData(test::readAll(archive), *signature, key())), std::nullopt);
    }
}

TEST_F(MinisignTest, EveryKeyFormReadsTheSame)
{
    const QString file = QString::fromUtf8(test::readAll(dir.file("a.pub")));
    // The file has a comment line first and the key itself on the second line, which must also be
    // readable alone.
    const QString line = file.split('\n').value(1);
    QString crlf = file;
    for (const QString& form : { base64(file), line, line + "  \t", crlf.replace("\n", "\r\n") }) {
        const auto parsed = Minisign::PublicKey::fromText(form);
        ASSERT_TRUE(parsed) << form.toStdString();
        EXPECT_EQ(*parsed, key());
    }
    // In turn: no text, a comment without a key, a key that is three bytes short because four
    // base64 characters are cut, a character outside base64, and a key whose first two bytes name
    // another algorithm.
    for (const QString& bad : { QString(), QStringLiteral("untrusted comment: only\n"), line.mid(4), "!" + line,
             QString::fromLatin1(QByteArray::fromBase64(line.toLatin1()).replace(0, 2, "ed").toBase64()) }) {
        const auto parsed = Minisign::PublicKey::fromText(bad);
        ASSERT_FALSE(parsed) << bad.toStdString();
        EXPECT_EQ(parsed.failure().kind, Failure::MalformedPublicKey);
    }
}

TEST_F(MinisignTest, ChangesAfterSigningAreCaught)
{
    const QString archive = dir.file("release.tar.gz");
    for (bool legacy : { false, true }) {
        const QString text = sign(archive, "a", legacy);
        const QString line = text.split('\n')[2];
        EXPECT_EQ(verify(withLine(text, 2, line + "x"), archive), Failure::BadTrustedComment);
        EXPECT_EQ(verify(text, archive, "b"), Failure::KeyMismatch);
        // The key ID is compared before the file is opened: with the wrong key the missing file
        // goes unnoticed, and only the right key gets as far as Unreadable.
        EXPECT_EQ(verify(text, dir.file("missing"), "b"), Failure::KeyMismatch);
        EXPECT_EQ(verify(text, dir.file("missing")), Failure::Unreadable);

        QByteArray changed = test::readAll(archive);
        // Overwrites the blank after "really", so the size stays the same and only the content
        // differs.
        changed[10] = 'X';
        test::writeAll(dir.file("changed"), changed);
        EXPECT_EQ(verify(text, dir.file("changed")), Failure::BadSignature) << "legacy " << legacy;
    }
}

TEST_F(MinisignTest, AForgedSignatureWithTheRightKeyIDIsBad)
{
    // Key "b" signs, but its signature claims the key ID of "a".
    const QString archive = dir.file("release.tar.gz");
    const QString text = sign(archive, "b");
    QByteArray line = QByteArray::fromBase64(text.split('\n')[1].toLatin1());
    // The decoded line holds two algorithm bytes, eight bytes of key ID and the signature. With
    // the ID replaced, the check for a matching key passes and the signature itself has to fail.
    // The comment's signature is by "b" as well, yet BadSignature is what gets reported.
    line.replace(2, 8, key("a").keyID);
    EXPECT_EQ(verify(withLine(text, 1, QString::fromLatin1(line.toBase64())), archive), Failure::BadSignature);
}

TEST_F(MinisignTest, MalformedSignatureTexts)
{
    const QString text = sign(dir.file("release.tar.gz"));
    const QStringList lines = text.split('\n');
    const QByteArray line = QByteArray::fromBase64(lines[1].toLatin1());
    const QByteArray global = QByteArray::fromBase64(lines[3].toLatin1());
    // Encodes the altered bytes again, so the cases with a wrong length are valid base64 and can
    // fail by their length alone.
    auto lineOf = [](const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); };
    const QString cases[] = {
        QString(),
        lines.mid(0, 3).join('\n'),
        withLine(text, 2, "trusted comment:x"),
        withLine(text, 1, lines[1] + " "),
        withLine(text, 1, lineOf(line.left(73))),
        withLine(text, 1, lineOf(line + "x")),
        withLine(text, 1, lineOf(QByteArray(line).replace(0, 2, "ed"))),
        withLine(text, 3, lineOf(global.left(63))),
        withLine(text, 1, "*" + lines[1].mid(1)),
    };
    for (const QString& bad : cases) {
        const auto parsed = Minisign::Signature::fromText(bad);
        ASSERT_FALSE(parsed) << bad.toStdString();
        EXPECT_EQ(parsed.failure().kind, Failure::MalformedSignature) << bad.toStdString();
    }
}

TEST_F(MinisignTest, AWholeFileSignatureOverALargeFileIsRefused)
{
    const QString big = dir.file("big");
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sets the size without writing any content, one byte above the limit.
    ASSERT_TRUE(file.resize(Minisign::maxWholeFileSize + 1));
    file.close();
    EXPECT_EQ(verify(sign(big, "a", true), big), Failure::TooLarge);
    // The limit holds for whole-file signatures only: the same file passes when its hash was
    // signed.
    EXPECT_EQ(verify(sign(big, "a", false), big), std::nullopt);
}

} // namespace
} // namespace velmora
