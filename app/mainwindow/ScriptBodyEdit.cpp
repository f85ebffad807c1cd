#include "app/mainwindow/ScriptBodyEdit.h"

#include "app/theme/Color.h"
#include "app/theme/ThemeFont.h"

#include <QEvent>
#include <QMimeData>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace velmora {

namespace {

QTextBlockFormat spacedLines()
{
    QTextBlockFormat format;
    format.setLineHeight(ScriptBodyEdit::lineSpacing, QTextBlockFormat::LineDistanceHeight);
    return format;
}

} // namespace

ScriptBodyEdit::ScriptBodyEdit(QWidget* parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFont(bodyFont());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    document()->setDocumentMargin(topSpace);
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!m_loading)
            emit bodyEdited();
    });
    applyColors();
    setBody(QString());
}

QFont ScriptBodyEdit::bodyFont()
{
    return ThemeFont::system(20, QFont::Normal, ThemeFont::Design::Rounded);
}

QString ScriptBodyEdit::body() const
{
    // The raw text keeps what plain-text export would change (non-breaking spaces, line
    // separators); only the block separators become line feeds.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void ScriptBodyEdit::setBody(const QString& body)
{
    m_loading = true;
    document()->clear();
    document()->setDocumentMargin(topSpace);
    QTextCursor cursor(document());
    // Every block typed or pasted later takes the format of the block it starts in.
    cursor.setBlockFormat(spacedLines());
    cursor.insertText(body);
    document()->clearUndoRedoStacks();
    setTextCursor(QTextCursor(document()));
    m_loading = false;
}

void ScriptBodyEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    // Inserted as typed text, so the new paragraphs keep the editor's line spacing.
    QTextCursor cursor = textCursor();
    cursor.insertText(source->text());
    setTextCursor(cursor);
    ensureCursorVisible();
}

void ScriptBodyEdit::resizeEvent(QResizeEvent* event)
{
    placeColumn();
    QTextEdit::resizeEvent(event);
}

void ScriptBodyEdit::placeColumn()
{
    // The document keeps `topSpace` on every side; the viewport is narrowed to centre the column.
    const int margin = topSpace;
    const int column = std::min(maximumColumnWidth, width() - 2 * sideSpace);
    const int side = std::max(0, (width() - column - 2 * margin) / 2);
    setViewportMargins(side, 0, side, 0);
}

void ScriptBodyEdit::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QTextEdit::changeEvent(event);
}

void ScriptBodyEdit::applyColors()
{
    const Appearance appearance = appearanceOf(*this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, Color::sText().resolved(appearance));
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, Color::sAmber().opacity(0.3).resolved(appearance));
    palette.setColor(QPalette::HighlightedText, Color::sText().resolved(appearance));
    if (palette != this->palette())
        setPalette(palette);
}

} // namespace velmora
