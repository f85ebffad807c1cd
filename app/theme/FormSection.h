#pragma once

#include <QWidget>

class QVBoxLayout;

namespace velmora {

class ThemeText;

// One section of a grouped form: an optional header, a raised card holding rows separated by
// hairlines, and an optional footer note. A hidden row takes its separator with it.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = QString(), QWidget* parent = nullptr);

    // Adds a row that takes the card's whole width; returns the row's frame, which hides and
    // shows the row together with its separator.
    QWidget* addRow(QWidget* content);
    // Adds a row with a title at the start and `control` at the far end.
    QWidget* addRow(const QString& title, QWidget* control);
    void setFooter(const QString& footer);

    static constexpr double cornerRadius = 10;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_card;
    QVBoxLayout* m_rows;
    ThemeText* m_footer = nullptr;
};

} // namespace velmora
