/*
 * Turns plain text into a talk and back, and carries slide identity across an edit. Reading goes
 * from splitSlides() through parseSlide() to parsePrompt(). Writing goes slide by slide through
 * serializeSlide(), which parses its own lines to see which layout they would give, so a change to
 * the reading rules also changes what is written. The text holds neither ids nor camera layouts,
 * so parsed slides start with new ids; reconcile() then compares them with the earlier slides and
 * restores both where they match.
 */
#include "PrompterCore/documents/TalkMarkdown.h"

#include "platform/clock/Clock.h"

#include <QHash>
#include <QUuid>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

namespace velmora {

namespace {

// Compared with the whole trimmed line, so "----" or "--- x" is ordinary text. serialize() spells
// out its own "---", which has to stay equal to this one.
const QString slideSeparator = QStringLiteral("---");
const QString promptSeparator = QStringLiteral("???");

bool isFormatSpace(QChar c)
{
    // The tab needs its own test because Unicode files it under control characters, not space
    // separators. No-break spaces are separators and so count here; line breaks do not.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Spaces, tabs and the line breaks U+000A to U+000D and U+0085.
bool isScriptTrim(QChar c)
{
    return isFormatSpace(c) || (c.unicode() >= 0x0A && c.unicode() <= 0x0D) || c.unicode() == 0x85;
}

// Returns a view into the caller's text, which must outlive it. Text made up only of trimmed
// characters moves `begin` to `end`, and the second loop then stops at once, leaving an empty
// view.
QStringView trimmedBy(QStringView text, bool (*trim)(QChar))
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trim(text[begin]))
        ++begin;
    while (end > begin && trim(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// A "---" or "???" line. Any character a script prompt loses at its ends is ignored around the mark
// here too, so that a prompt line such as "\v---" cannot become a separator once written.
bool isMarkLine(QStringView line, const QString& mark)
{
    return trimmedBy(line, isScriptTrim) == mark;
}

bool isBlank(QStringView line)
{
    return TalkMarkdown::trimmed(line).isEmpty();
}

// The layout named by a comment "<!-- layout: name -->", exactly one of the six raw values.
std::optional<SlideLayout> layoutComment(QStringView line)
{
    // The opening and closing marks may overlap: "<!-->" passes both tests with 5 characters, and
    // 5 - 7 would give a negative length below. Seven is the 4 of "<!--" plus the 3 of "-->".
    if (!line.startsWith(u"<!--") || !line.endsWith(u"-->") || line.size() < 7)
        return std::nullopt;
    const QStringView inside = TalkMarkdown::trimmed(line.mid(4, line.size() - 7));
    // An empty or unknown name gives nothing, and parseSlide() then keeps the comment line as body
    // text.
    const std::optional<QString> name = TalkMarkdown::strip(inside, { u"layout:" });
    return name ? fromRawValue<SlideLayout>(*name) : std::nullopt;
}

// The name between the first "](" and the final ")" of a picture line "![alt](name)".
std::optional<QStringView> imageName(QStringView line)
{
    if (!line.startsWith(u"![") || !line.endsWith(u')'))
        return std::nullopt;
    // Searching for the first "](" but ending at the last character lets a name hold brackets: in
    // "![a](b(1).png)" it is found at 3, and the 14 - 1 - 5 = 8 characters from 5 on are
    // "b(1).png". For "![]()" the name is empty, which parseSlide() refuses.
    const qsizetype open = line.indexOf(u"](");
    if (open < 0)
        return std::nullopt;
    return line.mid(open + 2, line.size() - 1 - (open + 2));
}

QString layoutLine(SlideLayout layout)
{
    return QStringLiteral("<!-- layout: ") + rawValue(layout) + QStringLiteral(" -->");
}

// --- reconcile ---------------------------------------------------------------------------------

// What the passes compare of a slide, with texts in one canonical form so that canonically
// equivalent texts match.
struct Comparable {
    QString layout;
    QString heading;
    SlidePrompt::Case promptKind;
    QStringList promptTexts;
    std::optional<QString> image;

    explicit Comparable(const Slide& slide)
        : layout(rawValue(slide.layout))
        , heading(slide.heading.normalized(QString::NormalizationForm_C))
        , promptKind(slide.prompt.kind())
    {
        switch (promptKind) {
        case SlidePrompt::Case::Script:
            promptTexts = { slide.prompt.text().normalized(QString::NormalizationForm_C) };
            break;
        case SlidePrompt::Case::Keywords:
            for (const QString& keyword : slide.prompt.keywordList())
                promptTexts.append(keyword.normalized(QString::NormalizationForm_C));
            break;
        case SlidePrompt::Case::Free:
            break;
        }
        if (slide.image)
            image = slide.image->normalized(QString::NormalizationForm_C);
    }

    // The kind comes first so that a script reading "calm" and a keyword list with the single
    // entry "calm" give different keys.
    QStringList prompt() const { return QStringList { rawValue(promptKind) } + promptTexts; }
};

// The key under which a slide matches in one pass; nothing when it cannot match in that pass.
using PassKey = std::function<std::optional<QStringList>(const Comparable&)>;

// Ordered from the strictest match to the loosest. reconcile() finishes one pass before the next
// begins, so a weak match can never claim an old slide that a stronger one would have taken.
const PassKey passes[] = {
    // Same heading (empty ones too), same prompt, same layout.
    [](const Comparable& s) -> std::optional<QStringList> {
        return QStringList { s.layout, s.heading } + s.prompt();
    },
    // Same heading, not empty.
    [](const Comparable& s) -> std::optional<QStringList> {
        // Without this, slides lacking a heading would all share one key and be paired though they
        // have nothing in common.
        if (s.heading.isEmpty())
            return std::nullopt;
        return QStringList { s.heading };
    },
    // Same script text or keyword list; free prompts never match here.
    [](const Comparable& s) -> std::optional<QStringList> {
        // Free prompts carry no text, so they too would all share a key.
        if (s.promptKind == SlidePrompt::Case::Free)
            return std::nullopt;
        return s.prompt();
    },
    // Same picture, both set.
    [](const Comparable& s) -> std::optional<QStringList> {
        if (!s.image)
            return std::nullopt;
        return QStringList { *s.image };
    },
};

} // namespace

QStringView TalkMarkdown::trimmed(QStringView text)
{
    return trimmedBy(text, isFormatSpace);
}

std::optional<QString> TalkMarkdown::strip(QStringView trimmedLine, std::initializer_list<QStringView> prefixes)
{
    // The first prefix that fits settles the result, so a longer prefix must stand before its own
    // beginning, as "> " does before ">". For the line ">" only the second fits, the rest is
    // empty, and the caller gets nothing.
    for (const QStringView prefix : prefixes) {
        if (!trimmedLine.startsWith(prefix))
            continue;
        const QStringView rest = trimmed(trimmedLine.mid(prefix.size()));
        if (rest.isEmpty())
            return std::nullopt;
        return rest.toString();
    }
    return std::nullopt;
}

QList<QStringList> TalkMarkdown::splitSlides(const QString& text)
{
    QString normalized = text;
    // Pairs are replaced before lone carriage returns. In the other order "a\r\nb" would become
    // "a\n\nb" and gain an empty line.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');

    // Starts with one empty group so that last() is valid before any separator has been seen.
    QList<QStringList> groups(1);
    for (const QStringView line : QStringView(normalized).split(u'\n')) {
        if (isMarkLine(line, slideSeparator))
            groups.append(QStringList());
        else
            groups.last().append(line.toString());
    }
    groups.removeIf([](const QStringList& group) {
        return std::all_of(group.cbegin(), group.cend(), [](const QString& line) { return isBlank(line); });
    });
    return groups;
}

Talk TalkMarkdown::parse(const QString& text, const std::optional<QString>& title, const Clock& clock)
{
    Talk talk;
    talk.id = QUuid::createUuid();
    const QList<QStringList> groups = splitSlides(text);
    talk.slides.reserve(groups.size());
    // Position 0 is counted after blank groups were dropped, so a text that opens with "---" still
    // gets its title slide.
    for (qsizetype i = 0; i < groups.size(); ++i)
        talk.slides.append(parseSlide(groups[i], i == 0));
    if (title) {
        talk.title = *title;
    } else {
        // Only a missing title is derived. If no slide has a heading either, the title stays
        // empty.
        const auto headed = std::find_if(
            talk.slides.cbegin(), talk.slides.cend(), [](const Slide& s) { return !s.heading.isEmpty(); });
        if (headed != talk.slides.cend())
            talk.title = headed->heading;
    }
    talk.camera = CameraLayout::defaultCircle();
    talk.theme = SlideTheme::Warm;
    talk.createdAt = clock.now();
    talk.updatedAt = clock.now();
    return talk;
}

Slide TalkMarkdown::parseSlide(const QStringList& lines, bool isFirst)
{
    const auto separator = std::find_if(
        lines.cbegin(), lines.cend(), [](const QString& line) { return isMarkLine(line, promptSeparator); });

    std::optional<SlideLayout> layoutOverride;
    std::optional<QString> heading;
    QStringList points;
    QStringList quoteLines;
    QStringList bodyLines;
    std::optional<QString> image;
    for (auto it = lines.cbegin(); it != separator; ++it) {
        const QStringView line = trimmed(*it);
        if (line.isEmpty())
            continue;
        // Tested before the other rules so that a valid layout comment never reaches the body. If
        // there are several, the last one holds.
        if (const auto layout = layoutComment(line)) {
            layoutOverride = layout;
            continue;
        }
        if (!heading) {
            // A failed strip() leaves the heading unset, so a later line may still supply it. Once
            // it is set, further heading lines are body text with their marks: "# A" and "# B"
            // give the heading "A" and the body "# B".
            if ((heading = strip(line, { u"# ", u"## ", u"### " })))
                continue;
        }
        if (auto point = strip(line, { u"- ", u"* " })) {
            points.append(std::move(*point));
            continue;
        }
        if (auto quote = strip(line, { u"> ", u">" })) {
            quoteLines.append(std::move(*quote));
            continue;
        }
        // A later picture line replaces an earlier one, since a slide has room for one picture.
        if (const auto name = imageName(line); name && !name->isEmpty()) {
            image = name->toString();
            continue;
        }
        bodyLines.append(line.toString());
    }

    Slide slide;
    slide.id = QUuid::createUuid();
    // An explicit layout wins. Otherwise the order of the tests ranks the content: a picture with
    // points below it is an image slide, and points under a quote make a quote slide. The position
    // matters only when there is just a heading or text.
    if (layoutOverride)
        slide.layout = *layoutOverride;
    else if (image)
        slide.layout = SlideLayout::Image;
    else if (!quoteLines.isEmpty())
        slide.layout = SlideLayout::Quote;
    else if (!points.isEmpty())
        slide.layout = SlideLayout::Bullets;
    else if (heading || !bodyLines.isEmpty())
        slide.layout = isFirst ? SlideLayout::Title : SlideLayout::Statement;
    else
        slide.layout = SlideLayout::Blank;
    slide.heading = heading.value_or(QString());
    slide.points = std::move(points);
    // Any quote line makes the quote lines the whole body; plain lines are the body only when
    // there are none. serializeSlide() therefore quotes all lines of a body or none.
    slide.body = (quoteLines.isEmpty() ? bodyLines : quoteLines).join(u'\n');
    slide.image = std::move(image);
    // The end has to be tested first because there is nothing to step over without a mark. No mark
    // and a mark with nothing below both pass an empty list, which gives a free prompt.
    slide.prompt = parsePrompt(separator == lines.cend() ? QStringList() : QStringList(separator + 1, lines.cend()));
    return slide;
}

SlidePrompt TalkMarkdown::parsePrompt(const QStringList& lines)
{
    QStringList keywords;
    bool allKeywords = true;
    for (const QString& line : lines) {
        const QStringView text = trimmed(line);
        if (text.isEmpty())
            continue;
        auto keyword = strip(text, { u"- ", u"* " });
        // One line without a mark turns the whole prompt into a script and the keywords gathered
        // so far are dropped. "- calm" followed by "slowly" becomes a script of both lines, the "-
        // " included.
        if (!keyword) {
            allKeywords = false;
            break;
        }
        keywords.append(std::move(*keyword));
    }
    // With no lines, or only blank ones, the flag is still true and the list empty, which is how a
    // free prompt is recognised.
    if (allKeywords)
        return keywords.isEmpty() ? SlidePrompt::free() : SlidePrompt::keywords(std::move(keywords));
    // Built from the untouched lines, not the trimmed ones, so indentation and blank lines inside
    // the script survive and only its two ends are trimmed.
    return SlidePrompt::script(trimmedBy(lines.join(u'\n'), isScriptTrim).toString());
}

QString TalkMarkdown::serializeSlide(const Slide& slide, bool isFirst)
{
    QStringList lines;
    if (!slide.heading.isEmpty())
        lines.append(QStringLiteral("# ") + slide.heading);
    if (slide.image)
        lines.append(QStringLiteral("![](") + *slide.image + u')');
    for (const QString& point : slide.points)
        lines.append(QStringLiteral("- ") + point);
    if (!slide.body.isEmpty()) {
        const QList<QStringView> pieces = QStringView(slide.body).split(u'\n');
        // A quote under a picture keeps its "---" or "???" lines only while they stay quoted: bare,
        // they would cut the slide in two.
        const bool quoted
            = slide.layout == SlideLayout::Quote || std::any_of(pieces.cbegin(), pieces.cend(), [](QStringView piece) {
                  return isMarkLine(piece, slideSeparator) || isMarkLine(piece, promptSeparator);
              });
        // The mark goes on every line once one needs it: under a picture, "a\n---" is written as
        // "> a" and "> ---".
        for (const QStringView piece : pieces)
            lines.append(quoted ? QStringLiteral("> ") + piece.toString() : piece.toString());
    }
    if (parseSlide(lines, isFirst).layout != slide.layout)
        lines.prepend(layoutLine(slide.layout));

    switch (slide.prompt.kind()) {
    case SlidePrompt::Case::Script:
        lines.append(promptSeparator);
        lines.append(slide.prompt.text());
        break;
    case SlidePrompt::Case::Keywords:
        lines.append(promptSeparator);
        for (const QString& keyword : slide.prompt.keywordList())
            lines.append(QStringLiteral("- ") + keyword);
        break;
    case SlidePrompt::Case::Free:
        // A blank slide with a free prompt would otherwise be written as nothing, and
        // splitSlides() would drop it on reading. The lone mark keeps the slide and still reads as
        // a free prompt.
        if (lines.isEmpty())
            lines.append(promptSeparator);
        break;
    }
    return lines.join(u'\n');
}

QString TalkMarkdown::serialize(const Talk& talk)
{
    QStringList slides;
    slides.reserve(talk.slides.size());
    for (qsizetype i = 0; i < talk.slides.size(); ++i)
        slides.append(serializeSlide(talk.slides[i], i == 0));
    // A talk without slides becomes a single "\n", which reads back as no slides.
    return slides.join(QStringLiteral("\n\n---\n\n")) + u'\n';
}

QList<Slide> TalkMarkdown::reconcile(QList<Slide> fresh, const QList<Slide>& old)
{
    // The keys are computed once for all passes. They stay valid because take() changes only ids
    // and camera layouts, which no key uses.
    std::vector<Comparable> freshKeys;
    std::vector<Comparable> oldKeys;
    freshKeys.reserve(size_t(fresh.size()));
    oldKeys.reserve(size_t(old.size()));
    for (const Slide& slide : fresh)
        freshKeys.emplace_back(slide);
    for (const Slide& slide : old)
        oldKeys.emplace_back(slide);

    // Together these keep the matching one to one: an old slide gives its id away at most once,
    // and a new slide is not matched again by a later pass.
    std::vector<bool> available(size_t(old.size()), true);
    std::vector<bool> matched(size_t(fresh.size()), false);
    const auto take = [&](qsizetype freshIndex, qsizetype oldIndex) {
        fresh[freshIndex].id = old[oldIndex].id;
        fresh[freshIndex].camera = old[oldIndex].camera;
        available[size_t(oldIndex)] = false;
        matched[size_t(freshIndex)] = true;
    };

    for (const PassKey& key : passes) {
        // The available old slides by their key, in index order.
        QHash<QStringList, std::set<qsizetype>> candidates;
        for (qsizetype j = 0; j < old.size(); ++j) {
            if (!available[size_t(j)])
                continue;
            if (auto k = key(oldKeys[size_t(j)]))
                candidates[std::move(*k)].insert(j);
        }
        if (candidates.isEmpty())
            continue;
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            if (matched[size_t(i)])
                continue;
            const auto k = key(freshKeys[size_t(i)]);
            if (!k)
                continue;
            const auto found = candidates.find(*k);
            // Taking the last index of a key leaves an empty set in the hash, so finding the key
            // is not enough. Stepping back from the end of an empty set would be undefined.
            if (found == candidates.end() || found->empty())
                continue;
            // The nearest candidate; of two equally near, the earlier.
            std::set<qsizetype>& indices = *found;
            // lower_bound() gives the first old index at or after `i`, so only it and the one
            // before can be nearest. For i = 3 and indices {1, 5} both lie 2 away and 1 is taken;
            // with {0, 4} the distances are 3 and 1, so 4 is.
            auto after = indices.lower_bound(i);
            auto nearest = after;
            if (after == indices.end() || (after != indices.begin() && i - *std::prev(after) <= *after - i))
                nearest = std::prev(after);
            take(i, *nearest);
            indices.erase(nearest);
        }
    }
    // A slide whose heading, prompt and picture were all rewritten still keeps its identity if the
    // old slide at the same index is free. The rest keep the new id and the camera value they came
    // with.
    for (qsizetype k = 0; k < fresh.size() && k < old.size(); ++k) {
        if (!matched[size_t(k)] && available[size_t(k)])
            take(k, k);
    }
    return fresh;
}

} // namespace velmora
