#pragma once

#include <QTextEdit>

namespace velmora {

// The editor of a script's body: plain text in the rounded 20-pixel font with 9 pixels between
// lines, in a column at most 640 pixels wide, centred, at least 24 pixels from the editor's sides
// and 20 below its top. Pasted and dropped text arrives as plain text.
//
// What it gives back is the text as typed: non-breaking spaces and line separators stay as they
// are, and paragraphs are separated by "\n".
class ScriptBodyEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit ScriptBodyEdit(QWidget* parent = nullptr);

    QString body() const;
    // Shows `body` from its start; the undo history starts afresh. Emits no bodyEdited.
    void setBody(const QString& body);

    static QFont bodyFont();
    static constexpr double lineSpacing = 9;
    static constexpr int maximumColumnWidth = 640;
    static constexpr int sideSpace = 24;
    static constexpr int topSpace = 20;

signals:
    // The user changed the text.
    void bodyEdited();

protected:
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeColumn();
    void applyColors();

    bool m_loading = false;
};

} // namespace velmora
