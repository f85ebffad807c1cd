#pragma once

#include <QFont>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QWidget>

namespace velmora {

// The keywords of a keyword slide on the stage, one per row, each marked once the voice has said
// it: a green check and faint struck-through text when covered, an amber open circle and white
// text before. Rows are told apart by their position, so equal keywords are marked on their own;
// a covered position past the end changes nothing. The rows sit at the leading edge, centred
// vertically as a block. Display only.
class FlowKeywords : public QWidget {
    Q_OBJECT

public:
    static constexpr double rowSpacing = 10;
    static constexpr double symbolSpacing = 12;
    static constexpr double fontSize = 26;

    explicit FlowKeywords(QStringList words = {}, QSet<int> covered = {}, QWidget* parent = nullptr);

    const QStringList& words() const { return m_words; }
    const QSet<int>& covered() const { return m_covered; }
    void setWords(const QStringList& words);
    void setCovered(const QSet<int>& covered);

    // Where row `row` draws its symbol and its text; empty for a row that does not exist.
    QRectF symbolRect(int row) const;
    QRectF textRect(int row) const;
    // The height of the line through covered text.
    double strikeY(int row) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    double rowHeight() const;
    double top() const;

    QStringList m_words;
    QSet<int> m_covered;
};

} // namespace velmora
