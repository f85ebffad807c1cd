#pragma once

#include "PrompterCore/documents/Slide.h"
#include "PrompterCore/documents/SlidePrompt.h"
#include "PrompterCore/documents/Talk.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>
#include <optional>

namespace velmora {

class Clock;

// A talk as one plain text: slides separated by "---" lines; above a slide's first "???" line
// what is shown (heading "# ", points "- ", quote "> ", picture "![](name)", an optional
// "<!-- layout: name -->" comment and free text), below it what the speaker says (a script, or
// keywords as "- " lines). Every text is accepted: a line that fits no rule is free text, and
// nothing is escaped. Stateless; any thread.
//
// Lines end at "\n", "\r\n" or a lone "\r". Trimming removes spaces (Unicode Zs) and tabs, not
// line breaks; a script prompt alone is trimmed of line breaks too, and so is a "---" or "???"
// line (a vertical tab, form feed or U+0085 beside the mark), so that what is written reads back
// as the same slides. A quote under a picture holding such a line is written quoted.
class TalkMarkdown {
public:
    // A new talk: a fresh id, the slides of `text`, the default circle, the warm theme, both
    // dates from `clock`. The title is `title` when given (also an empty one), otherwise the
    // first non-empty heading, otherwise "".
    static Talk parse(const QString& text, const std::optional<QString>& title, const Clock& clock);
    // The text of every slide, joined by "\n\n---\n\n", ending with one "\n".
    static QString serialize(const Talk& talk);
    // `fresh`, freshly parsed from an edit of the slides `old`, with the ids and camera layouts of
    // the old slides they match carried over: by heading, prompt and layout, then heading alone,
    // then prompt text, then picture, each time from the nearest old slide, and at last by
    // position. The result has `fresh`'s count and order.
    static QList<Slide> reconcile(QList<Slide> fresh, const QList<Slide>& old);

    // One slide from its lines; `isFirst` makes a slide with only a heading or text a title slide.
    static Slide parseSlide(const QStringList& lines, bool isFirst);
    // A slide's lines joined by "\n"; a layout comment leads them only where the content alone
    // would read back as another layout.
    static QString serializeSlide(const Slide& slide, bool isFirst);
    // The lines of each slide that holds a non-blank line, split at lines that trim to "---".
    static QList<QStringList> splitSlides(const QString& text);
    // Nothing below "???": free; only "- " or "* " lines: keywords; anything else: the whole
    // prompt as a script.
    static SlidePrompt parsePrompt(const QStringList& lines);
    // What follows the first of `prefixes` that `trimmedLine` starts with, trimmed; nothing when
    // none does or that rest is empty (later prefixes are then not tried).
    static std::optional<QString> strip(QStringView trimmedLine, std::initializer_list<QStringView> prefixes);

    // `text` without spaces (Unicode Zs) and tabs at either end.
    static QStringView trimmed(QStringView text);
};

} // namespace velmora
