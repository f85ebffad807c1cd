/*
 * Splits the prompter text into blocks at its line terminators, wraps each block to a width with
 * QTextLayout, and stacks the lines in one vertical coordinate system. setText must come first and
 * layout after it, since a new text discards all line positions. Lookups between characters and
 * heights, and drawing, then find their block by binary search, which relies on blocks being in
 * text order and stacked downwards. Character indices refer to the whole text; a block's start
 * converts them to positions within its own layout.
 */
#include "app/prompter/PrompterTextLayout.h"

#include <QFontMetricsF>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace velmora {

namespace {

// A paint device at 72 dots per inch: fonts resolved for it have one pixel per point.
const QPaintDevice& pointDevice()
{
    // 2835 dots per metre x 0.0254 is about 72.01 dots per inch.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return device;
}

// The length of the line terminator at `i` (0 when there is none) and whether it ends a paragraph.
int terminatorAt(const QString& text, qsizetype i, bool* paragraphEnd)
{
    switch (text.at(i).unicode()) {
    case u'\r':
        *paragraphEnd = true;
        // A carriage return and line feed pair counts as one terminator of length 2; taken
        // separately, they would add an empty block between two lines.
        return (i + 1 < text.size() && text.at(i + 1) == u'\n') ? 2 : 1;
    case u'\n':
    case 0x2029:
        *paragraphEnd = true;
        return 1;
    // These two break the line without ending the paragraph, so layout() adds no paragraph spacing
    // after them.
    case 0x2028:
    case 0x0085:
        *paragraphEnd = false;
        return 1;
    default:
        return 0;
    }
}

bool isBlank(QStringView line)
{
    // Also true for an empty line, so empty and whitespace-only lines both get the blank-line
    // font.
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
}

double naturalHeight(const QTextLine& line)
{
    return line.ascent() + line.descent() + line.leading();
}

} // namespace

PrompterTextLayout::PrompterTextLayout() = default;
PrompterTextLayout::~PrompterTextLayout() = default;

void PrompterTextLayout::setText(const QString& text, const Style& style)
{
    m_text = text;
    m_style = style;
    m_blocks.clear();
    // Width and height go back to zero because the new blocks have no lines until layout() runs.
    m_width = 0;
    m_contentHeight = 0;
    const QFont font(style.font, &pointDevice());
    m_lineSpacing = QFontMetricsF(font).lineSpacing() * style.lineHeight;
    if (text.isEmpty())
        return;

    const QFont blankFont(style.blankLineFont, &pointDevice());
    QTextOption option(style.centered ? Qt::AlignHCenter : (Qt::AlignLeft | Qt::AlignAbsolute));
    // Wraps between words where possible, and inside a word that is wider than the column by
    // itself.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    const auto addBlock = [&](qsizetype start, qsizetype end, bool paragraphEnd) {
        const QString line = text.mid(start, end - start);
        Block block;
        block.start = start;
        // The terminator is left out of the length, so an index that falls on it still finds this
        // block by its start but lies past its text.
        block.length = end - start;
        block.paragraphEnd = paragraphEnd;
        block.text = std::make_unique<QTextLayout>(line, isBlank(line) ? blankFont : font);
        block.text->setTextOption(option);
        // Keeps the shaped text after endLayout(), so repeated draws do not have to shape it
        // again.
        block.text->setCacheEnabled(true);
        m_blocks.push_back(std::move(block));
    };

    // For "ab\n\ncd" this gives blocks at 0 (length 2), 3 (length 0) and 4 (length 2).
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size();) {
        bool paragraphEnd = false;
        const int terminator = terminatorAt(text, i, &paragraphEnd);
        if (terminator == 0) {
            ++i;
            continue;
        }
        addBlock(start, i, paragraphEnd);
        i += terminator;
        start = i;
    }
    // The text after the last terminator: the empty line that follows a final terminator too.
    addBlock(start, text.size(), false);
}

void PrompterTextLayout::layout(double width)
{
    m_width = std::max(0.0, width);
    double y = 0;
    for (std::size_t b = 0; b < m_blocks.size(); ++b) {
        Block& block = m_blocks[b];
        block.lineTops.clear();
        QTextLayout& text = *block.text;
        text.beginLayout();
        for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
            line.setLineWidth(m_width);
            const double natural = naturalHeight(line);
            const double box = natural * m_style.lineHeight;
            // Extra line height is split evenly above and below the glyphs: a natural height of 20
            // at factor 1.2 gives a box of 24 with the line placed 2 below its top. Positions run
            // on across blocks, so draw() can use one origin for them all.
            line.setPosition(QPointF(0, y + (box - natural) / 2));
            block.lineTops.push_back(y);
            y += box;
        }
        text.endLayout();
        // One entry more than there are lines: two boxes of 24 give 0, 24, 48. The last entry is
        // the block's bottom, so line i spans entries i and i + 1.
        block.lineTops.push_back(y);
        // The gap is added after the bottom is recorded, so it belongs to no line, and the last
        // block gets none.
        if (block.paragraphEnd && b + 1 < m_blocks.size())
            y += m_style.paragraphSpacing;
    }
    m_contentHeight = m_blocks.empty() ? 0 : m_blocks.back().bottom();
}

qsizetype PrompterTextLayout::blockHolding(qsizetype index) const
{
    // Finds the first block that starts after the index and steps back one: with starts 0, 3 and
    // 4, index 2 gives block 0 and index 3 gives block 1.
    const auto after = std::upper_bound(
        m_blocks.begin(), m_blocks.end(), index, [](qsizetype i, const Block& block) { return i < block.start; });
    return std::max<qsizetype>(0, (after - m_blocks.begin()) - 1);
}

qsizetype PrompterTextLayout::blockAtY(double y) const
{
    // A height in the gap between paragraphs gives the block above it; heights beyond either end
    // give the first or last block.
    const auto after = std::upper_bound(
        m_blocks.begin(), m_blocks.end(), y, [](double v, const Block& block) { return v < block.top(); });
    return std::max<qsizetype>(0, (after - m_blocks.begin()) - 1);
}

int PrompterTextLayout::lineAtY(const Block& block, double y)
{
    if (block.lineTops.size() < 2)
        return 0;
    const auto after = std::upper_bound(block.lineTops.begin(), block.lineTops.end() - 1, y);
    return std::max(0, int(after - block.lineTops.begin()) - 1);
}

double PrompterTextLayout::lineCenterY(qsizetype index) const
{
    if (m_blocks.empty() || m_text.isEmpty())
        return 0;
    index = std::clamp<qsizetype>(index, 0, m_text.size() - 1);
    const Block& block = m_blocks[std::size_t(blockHolding(index))];
    // An index on a terminator is pulled back to the end of the block's text.
    const int position = int(std::min(index - block.start, block.length));
    if (block.lineTops.size() < 2)
        return 0;
    const int lines = int(block.lineTops.size()) - 1;
    const QTextLine line = block.text->lineForTextPosition(position);
    const std::size_t i = std::size_t(line.isValid() ? std::min(line.lineNumber(), lines - 1) : lines - 1);
    // The middle of the line's box, paragraph spacing excluded: tops 24 and 48 give 36.
    return (block.lineTops[i] + block.lineTops[i + 1]) / 2;
}

qsizetype PrompterTextLayout::characterAt(QPointF point) const
{
    if (m_blocks.empty() || m_text.isEmpty())
        return 0;
    const Block& block = m_blocks[std::size_t(blockAtY(point.y()))];
    if (block.lineTops.size() < 2 || block.length == 0)
        return std::min(block.start, m_text.size() - 1);
    const QTextLine line = block.text->lineAt(lineAtY(block, point.y()));
    const int first = line.textStart();
    const int last = std::max(first, first + line.textLength() - 1);
    // The clamp keeps a point to the left or right of the text on a character of this same line.
    const int position = std::clamp(line.xToCursor(point.x(), QTextLine::CursorOnCharacter), first, last);
    return block.start + position;
}

void PrompterTextLayout::draw(
    QPainter& painter, QPointF origin, double bandTop, double bandBottom, const Colouring& colouring) const
{
    // The band is in content coordinates, without the origin. Blocks ending above it are skipped
    // by binary search, and the loop stops at the first one starting at or below its end.
    const auto first = std::lower_bound(
        m_blocks.begin(), m_blocks.end(), bandTop, [](const Block& block, double v) { return block.bottom() < v; });
    // A width of at least 1 keeps the clip rectangle from being empty in a zero-width column.
    const QRectF clip(origin.x(), origin.y() + bandTop, std::max(m_width, 1.0), bandBottom - bandTop);
    QList<QTextLayout::FormatRange> selections;
    for (auto it = first; it != m_blocks.end() && it->top() < bandBottom; ++it) {
        const qsizetype start = it->start;
        const qsizetype end = it->start + it->length;
        selections.clear();
        // A block wholly before dimEnd is drawn in the dimmed colour; only the block that holds
        // dimEnd needs a format range.
        const bool allDimmed = colouring.dimEnd >= end;
        if (!allDimmed && colouring.dimEnd > start) {
            QTextLayout::FormatRange dimmed;
            dimmed.start = 0;
            // Ranges count from the block's start: for a block over 10 to 20 and dimEnd 14, the
            // first 4 characters are dimmed.
            dimmed.length = int(colouring.dimEnd - start);
            dimmed.format.setForeground(colouring.dimmed);
            selections.append(dimmed);
        }
        // The highlight is cut to this block, so a range crossing a block boundary is drawn in
        // parts: 8 to 12 leaves 2 characters for a block starting at 10.
        const qsizetype highlightStart = std::max(colouring.highlightStart, start);
        const qsizetype highlightEnd = std::min(colouring.highlightEnd, end);
        if (highlightStart < highlightEnd) {
            QTextLayout::FormatRange highlight;
            highlight.start = int(highlightStart - start);
            highlight.length = int(highlightEnd - highlightStart);
            highlight.format.setBackground(colouring.highlight);
            selections.append(highlight);
        }
        painter.setPen(allDimmed && it->length > 0 ? colouring.dimmed : colouring.text);
        it->text->draw(&painter, origin, selections, clip);
    }
}

} // namespace velmora
