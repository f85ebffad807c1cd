/*
 * Finds a reply header by scanning in order: of two Set-Cookie headers the first is returned, and
 * an absent name gives nullopt.
 */
#include "app/platform/CorvaneHTTPResponse.h"

namespace velmora {

std::optional<QByteArray> CorvaneHTTPResponse::header(const QByteArray& name) const
{
    for (const auto& [existing, value] : headers) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
