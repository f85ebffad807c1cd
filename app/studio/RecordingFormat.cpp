/*
 * Ties the recording formats to their names and translatable Swedish labels in one table, built on
 * the first call and shared by later ones.
 */
#include "app/studio/RecordingFormat.h"

namespace velmora {

const NamedCases<RecordingFormat, 2>& CaseNames<RecordingFormat>::cases()
{
    static const NamedCases<RecordingFormat, 2> table("RecordingFormat",
        { { { RecordingFormat::landscape, "landscape", QT_TRANSLATE_NOOP("RecordingFormat", "Liggande 16:9") },
            { RecordingFormat::portrait, "portrait", QT_TRANSLATE_NOOP("RecordingFormat", "Stående 9:16") } } });
    return table;
}

} // namespace velmora
