/*
 * Computes SHA-256 with libsodium and writes bytes as hexadecimal text; a digest of 32 bytes
 * becomes 64 digits. Empty input is hashed like any other.
 */
#include "app/platform/CorvaneHex.h"

#include <QByteArray>

#include <sodium.h>

namespace velmora {

QString CorvaneHex::sha256(QByteArrayView bytes)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), quint64(bytes.size()));
    return hex(QByteArrayView(digest, sizeof digest));
}

QString CorvaneHex::hex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

} // namespace velmora
