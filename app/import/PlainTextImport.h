#pragma once

#include "app/import/ImportFailure.h"

#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QString>

namespace velmora {

// The text of a file that is neither a Word document nor any other known format: UTF-8 when the
// bytes are UTF-8 (a byte-order mark is dropped), otherwise the encoding that ICU's charset
// detector finds (UTF-16 with a byte-order mark, Latin-1, ...). Binary data is refused rather
// than read as text: a PDF document, a NUL character, or more than one character in twenty
// that is a control character (other than tab, line ends and form feed), could not be decoded,
// or is unassigned or for private use. Stateless; safe on any thread.
class PlainTextImport {
public:
    static Result<QString, ImportFailure> text(const QByteArray& data);
};

} // namespace velmora
