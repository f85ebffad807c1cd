#pragma once

#include "app/import/ImportFailure.h"

#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QString>

namespace velmora {

// The plain text of a Word document in the current format (.docx): the main document part
// "word/document.xml" read from the archive in memory. Each paragraph becomes a line; tabs and
// line breaks stay. Property elements (with their tab stops), deleted and moved-away text and
// the fallback copy of alternative content are left out.
//
// A document part that unpacks to more than `maxBytes` is refused before it is all unpacked,
// whatever size the archive claims for it. Stateless; safe on any thread.
class DocxImport {
public:
    static Result<QString, ImportFailure> text(const QByteArray& archive, qint64 maxBytes);
};

} // namespace velmora
