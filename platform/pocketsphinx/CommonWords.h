#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The most common words of a language, read from the unigrams of a speech model's generic
// language model: what a recogniser that expects a script keeps besides it, at a low weight, so
// that speech off the script is heard as ordinary words rather than forced onto script words.
class CommonWords {
public:
    // The `count` most probable words of the language model at `path` (any form PocketSphinx
    // reads), most probable first, plain lower-case words only (no sentence markers, no words
    // with digits or punctuation). Empty when the model cannot be read. Reading a large model
    // takes a moment: the answer for a path is kept for the process. Blocks: call it off the
    // main thread.
    static QStringList of(const QString& path, int count);
};

} // namespace velmora
