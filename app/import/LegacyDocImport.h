#pragma once

#include "app/import/ImportFailure.h"

#include "platform/foundation/Result.h"

#include <QString>

#include <chrono>

namespace velmora {

// The plain text of a Word document in the older format (.doc), as the converter program
// (antiword's command line) writes it in UTF-8 with each paragraph on one line.
//
// The converter runs from an argument list, never through a shell, and gets the file's
// absolute path, so no file name reads as an option or a command. It is stopped when it runs
// longer than `timeLimit` or writes more than `maxBytes`; either, like a converter that cannot
// start or fails, gives no text. Blocks the calling thread while the converter runs; safe on
// any thread.
class LegacyDocImport {
public:
    struct Converter {
        // The program, found through PATH when it has no folder.
        QString program;
        std::chrono::milliseconds timeLimit;
        qint64 maxBytes;
    };

    static Result<QString, ImportFailure> text(const QString& path, const Converter& converter);
};

} // namespace velmora
