/*
 * Formats identifiers without QUuid's braces, setting the letter case explicitly for each use.
 */
#include "app/platform/CorvaneUuid.h"

namespace velmora {

QString CorvaneUuid::body(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString CorvaneUuid::path(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

} // namespace velmora
