/*
 * Hashes the subtitle text's UTF-8 bytes, not QString's UTF-16 units.
 */
#include "app/platform/CorvaneSubtitles.h"

#include "app/platform/CorvaneHex.h"

namespace velmora {

QString CorvaneSubtitles::sha256() const
{
    return CorvaneHex::sha256(vtt.toUtf8());
}

} // namespace velmora
