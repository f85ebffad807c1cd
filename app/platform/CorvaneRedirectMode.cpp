/*
 * Names the redirect modes for exact matching and, separately, resolves a loosely written build
 * setting to one of them.
 */
#include "app/platform/CorvaneRedirectMode.h"

namespace velmora {

const NamedCases<CorvaneRedirectMode, 2>& CaseNames<CorvaneRedirectMode>::cases()
{
    static const NamedCases<CorvaneRedirectMode, 2> table("CorvaneRedirectMode",
        { {
            { CorvaneRedirectMode::Loopback, "loopback", nullptr },
            { CorvaneRedirectMode::Scheme, "scheme", nullptr },
        } });
    return table;
}

CorvaneRedirectMode resolveRedirectMode(const QVariant& value)
{
    // Checked first because toString() would also convert other types; an invalid QVariant ends
    // here too.
    if (value.typeId() != QMetaType::QString)
        return CorvaneRedirectMode::Loopback;
    // " Scheme " becomes "scheme" and selects Scheme, while "schemes" gives Loopback.
    return value.toString().trimmed().toLower() == QLatin1String("scheme") ? CorvaneRedirectMode::Scheme
                                                                           : CorvaneRedirectMode::Loopback;
}

} // namespace velmora
