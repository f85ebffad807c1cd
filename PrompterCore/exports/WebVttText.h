#pragma once

#include <QString>

namespace velmora {

// Text inside a WebVTT cue. WebVTT reads "&" and "<" as the start of an entity or a tag, so a
// cue that shows them must carry them as entities; ">" is escaped too, which also keeps a
// "-->" in the text from reading as a timing line.
class WebVttText {
public:
    // "&", "<" and ">" as "&amp;", "&lt;" and "&gt;"; line breaks stay.
    static QString escape(const QString& text);
    // The text on one line (every line break a space), escaped: a chapter title.
    static QString escapeLine(const QString& text);
};

} // namespace velmora
