/*
 * Stores and finds request headers by scanning the list in order, ignoring letter case.
 */
#include "app/platform/CorvaneHTTPRequest.h"

namespace velmora {

void CorvaneHTTPRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& [existing, existingValue] : headers) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0) {
            // The entry keeps its place and its first spelling: "Accept" followed by "accept"
            // leaves one header, named "Accept", with the second value.
            existingValue = value;
            return;
        }
    }
    headers.append({ name, value });
}

std::optional<QByteArray> CorvaneHTTPRequest::header(const QByteArray& name) const
{
    for (const auto& [existing, value] : headers) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
