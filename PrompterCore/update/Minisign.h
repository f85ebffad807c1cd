#pragma once

#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace velmora {

// Verification of minisign signatures: Ed25519 over a file or over its BLAKE2b-512 digest
// ("prehashed"), plus a global signature that covers the trusted comment. Keys and signatures are
// read from the text of their files or from base64 of that whole text.
class Minisign {
public:
    enum class Failure {
        MalformedPublicKey,
        MalformedSignature,
        KeyMismatch,
        BadSignature,
        BadTrustedComment,
        Unreadable, // the signed file cannot be opened or read
        TooLarge, // a whole-file signature over a file larger than maxWholeFileSize
    };
    template<typename T> using Outcome = Result<T, Failure>;

    struct PublicKey {
        QByteArray keyID; // 8 bytes
        QByteArray key; // 32 bytes, the Ed25519 public key
        friend bool operator==(const PublicKey&, const PublicKey&) = default;

        static Outcome<PublicKey> fromText(const QString& text);
    };

    struct Signature {
        bool prehashed = false;
        QByteArray keyID; // 8 bytes
        QByteArray signature; // 64 bytes
        QString trustedComment;
        QByteArray globalSignature; // 64 bytes, over signature + UTF-8 of trustedComment
        friend bool operator==(const Signature&, const Signature&) = default;

        static Outcome<Signature> fromText(const QString& text);
    };

    // A signature of the file itself needs the whole file in memory; larger files are refused.
    static constexpr qint64 maxWholeFileSize = qint64(64) << 20;

    // The key ID is compared first, so a foreign key never opens the file.
    static Outcome<void> verifyFile(const QString& path, const Signature& signature, const PublicKey& key);
    static Outcome<void> verifyData(QByteArrayView data, const Signature& signature, const PublicKey& key);

private:
    static Outcome<void> verifyMessage(QByteArrayView message, const Signature& signature, const PublicKey& key);
};

} // namespace velmora
