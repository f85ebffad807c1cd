#pragma once

#include <QWidget>

class QAbstractButton;
class QVBoxLayout;

namespace velmora {

// What a pane shows when it has nothing to show: a large faint symbol, a title, a description
// and at most one action button, centred in the pane.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& symbol, const QString& title, const QString& description, QWidget* parent = nullptr);

    // Adds the one action: a prominent amber button with `text`; returns it.
    QAbstractButton* setAction(const QString& text);
    QAbstractButton* action() const { return m_action; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QWidget* m_symbolSpace;
    QAbstractButton* m_action = nullptr;
    QVBoxLayout* m_column;
};

} // namespace velmora
