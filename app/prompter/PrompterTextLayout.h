#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;

namespace velmora {

// The prompter text laid out into one column, on Qt's text layout.
//
// The text is cut at its line terminators into blocks, one QTextLayout each: "\n", "\r", "\r\n"
// and U+2029 end a paragraph (paragraph spacing follows it), U+2028 and U+0085 only a line.
// Each block wraps at word boundaries (inside a word that is wider than the column). Every
// line gets a box of its natural height (ascent, descent and leading) times the line-height
// multiple, with the glyphs in its middle; blocks are stacked from y 0 down. A block that holds
// nothing but white space uses the blank-line font.
//
// Fonts are resolved at 72 dots per inch, so one point of a font size is one unit of the layout
// (one logical pixel). Positions are UTF-16 indices into the text. Main thread only.
class PrompterTextLayout {
public:
    struct Style {
        QFont font;
        QFont blankLineFont; // lines that hold only white space
        double lineHeight = 1.0; // multiple of the natural line height
        double paragraphSpacing = 0.0; // points after each paragraph but the last
        bool centered = false; // else aligned to the left
    };

    // How the text is coloured when drawn: the base colour, `dimmed` over [0, dimEnd) and the
    // `highlight` background over [highlightStart, highlightEnd).
    struct Colouring {
        QColor text;
        QColor dimmed;
        qsizetype dimEnd = 0;
        QColor highlight;
        qsizetype highlightStart = 0;
        qsizetype highlightEnd = 0;
    };

    PrompterTextLayout();
    ~PrompterTextLayout();
    PrompterTextLayout(const PrompterTextLayout&) = delete;
    PrompterTextLayout& operator=(const PrompterTextLayout&) = delete;

    // Takes a new text and style; lay it out again before asking for geometry.
    void setText(const QString& text, const Style& style);
    // Breaks the text into lines of at most `width` points and stacks them.
    void layout(double width);

    qsizetype length() const { return m_text.size(); }
    double width() const { return m_width; }
    // From the top of the first line to the bottom of the last.
    double contentHeight() const { return m_contentHeight; }
    // The height of a line box of the text font.
    double lineSpacing() const { return m_lineSpacing; }

    // The vertical centre of the line that holds the character at `index` (clamped to the text;
    // a line terminator belongs to the end of its line); 0 for an empty text.
    double lineCenterY(qsizetype index) const;
    // The character at a point: on the line whose box holds y (the line above for a point in the
    // space after a paragraph, the first or last line beyond the text), the character at x on it
    // (the first or last of the line beyond its ends); the line terminator for a blank line;
    // 0 for an empty text.
    qsizetype characterAt(QPointF point) const;

    // Draws the lines that meet the band [bandTop, bandBottom) with the text's (0, 0) at `origin`.
    void draw(QPainter& painter, QPointF origin, double bandTop, double bandBottom, const Colouring& colouring) const;

private:
    struct Block {
        qsizetype start = 0; // of the text, in the whole text
        qsizetype length = 0; // without the terminator
        bool paragraphEnd = false; // spacing follows
        // The top of each line box, then the bottom of the last.
        std::vector<double> lineTops;
        std::unique_ptr<QTextLayout> text;

        double top() const { return lineTops.empty() ? 0 : lineTops.front(); }
        double bottom() const { return lineTops.empty() ? 0 : lineTops.back(); }
    };

    qsizetype blockHolding(qsizetype index) const;
    qsizetype blockAtY(double y) const;
    // The line of `block` whose box holds y, else the nearest one above (or the first).
    static int lineAtY(const Block& block, double y);

    QString m_text;
    Style m_style;
    std::vector<Block> m_blocks;
    double m_width = 0;
    double m_contentHeight = 0;
    double m_lineSpacing = 0;
};

} // namespace velmora
