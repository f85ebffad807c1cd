#pragma once

#include <QString>

namespace velmora {

// A half-open range of UTF-16 code units in a text.
struct Utf16Range {
    qsizetype begin = 0;
    qsizetype end = 0;

    qsizetype length() const { return end - begin; }
    bool contains(qsizetype offset) const { return offset >= begin && offset < end; }
    bool operator==(const Utf16Range&) const = default;
};

// One word of a text: its normalised form and where the word stands in the text.
struct ScriptToken {
    QString normalized; // never empty
    Utf16Range utf16Range; // the word as the word boundaries delimit it, before normalisation

    bool operator==(const ScriptToken&) const = default;
};

} // namespace velmora
