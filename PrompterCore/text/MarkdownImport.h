#pragma once

#include <QString>
#include <QStringView>

namespace velmora {

// Turns imported Markdown into plain prompter text by removing the commonest markers, line by
// line: a heading mark (one to six "#" and the blanks after them), a list mark ("-", "*" or "+"
// with its indentation and the blanks after it), a numbered-list mark (digits and "." likewise),
// then bold and italic stars, image references (their alternative text stays) and links (their
// text stays). Everything else stays as it is: underscores, back quotes, quote marks, tables,
// rules, HTML and blank lines.
//
// Lines end at U+000A to U+000D, U+0085, U+2028 and U+2029; "\r\n" is one line end, so Windows
// text keeps its lines. The lines are joined with "\n". Nothing is trimmed.
//
// Works in time linear in the length of the text, whatever the text holds. Stateless; safe on
// any thread.
class MarkdownImport {
public:
    static QString stripMarkdown(QStringView text);
};

} // namespace velmora
