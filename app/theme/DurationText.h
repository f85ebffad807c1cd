#pragma once

#include <QString>

namespace velmora {

// A reading or recording time as the windows show it: whole minutes (not padded, not wrapping at
// 60), a colon and two-digit seconds ("2:14", "60:00"). The seconds are truncated toward zero; a
// time that is negative or not finite shows as "0:00".
QString durationText(double seconds);

} // namespace velmora
