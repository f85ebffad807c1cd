/*
 * Parses minisign key and signature text into byte fields, then checks content against them with
 * libsodium. Both fromText parsers accept plain text or one base64 wrapping of it, and split it
 * into lines before decoding the binary ones. verifyFile and verifyData compare key IDs first,
 * then choose what was signed: the BLAKE2b digest when prehashed is set, the raw bytes otherwise.
 * Both end in verifyMessage, which checks the content signature and then the one over the trusted
 * comment. Failures come back as Outcome values with a kind and a detail text.
 */
#include "PrompterCore/update/Minisign.h"

#include "PrompterCore/update/BLAKE2b.h"

#include <QFile>
#include <QStringConverter>
#include <QStringList>

#include <sodium.h>

#include <optional>

namespace velmora {

namespace {

// The layout the slices below rely on: 2 algorithm bytes, 8 key ID bytes, then the key (2 + 8 + 32
// = 42) or the signature (2 + 8 + 64 = 74).
constexpr int keyBytes = 42;
constexpr int signatureLineBytes = 74;
constexpr int signatureBytes = 64;
const QString trustedPrefix = QStringLiteral("trusted comment: ");

// Strict base64 of the standard alphabet with padding: any other character fails.
std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    // sodium_init may be called repeatedly: it returns 1 when already initialised, so only a
    // negative value is a failure.
    if (sodium_init() < 0)
        return std::nullopt;
    // Four characters give at most three bytes; the extra 3 cover the rounding of the division, so
    // the output always fits. The buffer is cut to the written length afterwards.
    QByteArray out(text.size() * 3 / 4 + 3, Qt::Uninitialized);
    std::size_t written = 0;
    const char* end = nullptr;
    const int status = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), static_cast<size_t>(out.size()),
        text.data(), static_cast<size_t>(text.size()), nullptr, &written, &end, sodium_base64_VARIANT_ORIGINAL);
    // Because an end pointer is passed, libsodium reports success even when it stops at a foreign
    // character. Comparing end with the end of the input is what rejects trailing text.
    if (status != 0 || end != text.data() + text.size())
        return std::nullopt;
    out.truncate(static_cast<qsizetype>(written));
    return out;
}

std::optional<QByteArray> decodeBase64(const QString& text)
{
    // toLatin1 turns a character outside Latin-1 into "?", which is not in the base64 alphabet, so
    // such input fails rather than decoding to something else.
    return decodeBase64(QByteArrayView(text.toLatin1()));
}

// The whole input as base64 of valid UTF-8 text, when it is that.
std::optional<QString> decodedText(const QString& input)
{
    const QString trimmed = input.trimmed();
    // Past this check toLatin1 loses nothing. Plain key or signature files also end up as nullopt
    // here or in decoding, since their comment lines contain spaces.
    for (QChar c : trimmed)
        if (c.unicode() > 0x7f)
            return std::nullopt;
    const auto bytes = decodeBase64(QByteArrayView(trimmed.toLatin1()));
    if (!bytes)
        return std::nullopt;
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isLineBreak(QChar c)
{
    // LF, VT, FF, CR, NEL, and the Unicode line and paragraph separators.
    switch (c.unicode()) {
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Lines at every kind of line break (a CR LF pair leaves an empty line between), empty ones dropped.
QStringList nonEmptyLines(const QString& text)
{
    QStringList lines;
    QString current;
    for (QChar c : text) {
        if (isLineBreak(c)) {
            if (!current.isEmpty())
                lines.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // The last line needs no break after it. Lines are not trimmed, so trailing blanks of a
    // trusted comment survive, as they must for its signature to match.
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

QString trimSpacesAndTabs(const QString& line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(line[begin]))
        ++begin;
    while (end > begin && blank(line[end - 1]))
        --end;
    return line.mid(begin, end - begin);
}

// T cannot be deduced from the arguments, so callers name it, as in fail<void>. Details known only
// at run time, such as a file error, go to Outcome::failure directly.
template<typename T> Minisign::Outcome<T> fail(Minisign::Failure kind, const char* detail)
{
    return Minisign::Outcome<T>::failure(kind, QString::fromLatin1(detail));
}

} // namespace

Minisign::Outcome<Minisign::PublicKey> Minisign::PublicKey::fromText(const QString& text)
{
    QString keyText = text;
    // A bare key line is itself valid base64, so successful decoding alone does not prove a
    // wrapped file. The decoded text replaces the input only when it has a line feed or starts
    // like a key file's comment.
    if (const auto decoded = decodedText(text);
        decoded && (decoded->contains(u'\n') || decoded->startsWith(QLatin1String("untrusted"))))
        keyText = *decoded;
    // The first line that is not an untrusted comment counts as the key; later lines are ignored.
    // If there is none, keyLine stays empty and fails the length check below.
    QString keyLine;
    for (const QString& line : nonEmptyLines(keyText)) {
        if (!line.startsWith(QLatin1String("untrusted comment:"))) {
            keyLine = line;
            break;
        }
    }
    const auto bytes = decodeBase64(trimSpacesAndTabs(keyLine));
    if (!bytes || bytes->size() != keyBytes || !bytes->startsWith("Ed"))
        return fail<PublicKey>(Failure::MalformedPublicKey, "the key line is not a minisign Ed25519 key");
    // Skips "Ed" and splits the rest: bytes 2 to 9 are the key ID, bytes 10 to 41 the key.
    return PublicKey { bytes->mid(2, 8), bytes->mid(10, 32) };
}

Minisign::Outcome<Minisign::Signature> Minisign::Signature::fromText(const QString& text)
{
    const QString signatureText = decodedText(text).value_or(text.trimmed());
    const QStringList lines = nonEmptyLines(signatureText);
    // Lines are taken by position after empty ones are dropped: 1 is the signature, 2 the trusted
    // comment, 3 the global signature. Further lines are ignored.
    if (lines.size() < 4 || !lines[2].startsWith(trustedPrefix))
        return fail<Signature>(Failure::MalformedSignature, "the signature text lacks its four lines");
    const auto line = decodeBase64(lines[1]);
    const auto global = decodeBase64(lines[3]);
    if (!line || line->size() != signatureLineBytes || !global || global->size() != signatureBytes)
        return fail<Signature>(Failure::MalformedSignature, "a signature line has the wrong length");
    const QByteArray algorithm = line->left(2);
    // The case of the second letter carries the mode: "ED" signs the digest, "Ed" the content
    // itself. The length check above guarantees that both letters exist.
    if (algorithm != "ED" && algorithm != "Ed")
        return fail<Signature>(Failure::MalformedSignature, "unknown signature algorithm");
    return Signature { algorithm == "ED", line->mid(2, 8), line->mid(10, signatureBytes),
        lines[2].mid(trustedPrefix.size()), *global };
}

Minisign::Outcome<void> Minisign::verifyFile(const QString& path, const Signature& signature, const PublicKey& key)
{
    if (signature.keyID != key.keyID)
        return fail<void>(Failure::KeyMismatch, "signed with another key");
    if (signature.prehashed) {
        // The file is hashed in pieces, so maxWholeFileSize does not apply to this branch.
        const auto digest = BLAKE2b::hashFile(path);
        if (!digest)
            return Outcome<void>::failure(Failure::Unreadable, digest.detail());
        return verifyMessage(*digest, signature, key);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Outcome<void>::failure(Failure::Unreadable, file.errorString());
    if (file.size() > maxWholeFileSize)
        return fail<void>(Failure::TooLarge, "a whole-file signature over a file larger than 64 MiB");
    // The size can change between the check above and this read. Asking for one byte more than the
    // limit reveals that: exactly 64 MiB passes, while 67108865 bytes come back as too large.
    const QByteArray content = file.read(maxWholeFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return Outcome<void>::failure(Failure::Unreadable, file.errorString());
    if (content.size() > maxWholeFileSize)
        return fail<void>(Failure::TooLarge, "a whole-file signature over a file larger than 64 MiB");
    return verifyMessage(content, signature, key);
}

Minisign::Outcome<void> Minisign::verifyData(QByteArrayView data, const Signature& signature, const PublicKey& key)
{
    if (signature.keyID != key.keyID)
        return fail<void>(Failure::KeyMismatch, "signed with another key");
    if (signature.prehashed)
        return verifyMessage(BLAKE2b::hash(data), signature, key);
    return verifyMessage(data, signature, key);
}

Minisign::Outcome<void> Minisign::verifyMessage(
    QByteArrayView message, const Signature& signature, const PublicKey& key)
{
    // libsodium reads a fixed 32 bytes through the key pointer, so a key of another length must be
    // turned away before the calls.
    if (sodium_init() < 0 || key.key.size() != crypto_sign_PUBLICKEYBYTES)
        return fail<void>(Failure::MalformedPublicKey, "no usable Ed25519 key");
    const auto pk = reinterpret_cast<const unsigned char*>(key.key.constData());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.signature.constData()),
            reinterpret_cast<const unsigned char*>(message.data()), static_cast<unsigned long long>(message.size()), pk)
        != 0)
        return fail<void>(Failure::BadSignature, "the signature does not match the content");
    // Signing the signature bytes together with the comment ties the two, so a trusted comment
    // taken from another signature fails. The prefix is not part of the signed text.
    const QByteArray covered = signature.signature + signature.trustedComment.toUtf8();
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.globalSignature.constData()),
            reinterpret_cast<const unsigned char*>(covered.constData()),
            static_cast<unsigned long long>(covered.size()), pk)
        != 0)
        return fail<void>(Failure::BadTrustedComment, "the trusted comment does not match its signature");
    return {};
}

} // namespace velmora
