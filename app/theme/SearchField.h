#pragma once

#include <QWidget>

class QLineEdit;

namespace velmora {

// A one-line search field: a magnifying glass, the text and a clear button on a rounded tinted
// plate, with a prompt while it is empty. The text is plain and kept as typed (not trimmed).
class SearchField : public QWidget {
    Q_OBJECT
public:
    explicit SearchField(const QString& prompt, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return m_edit; }

    QSize sizeHint() const override;

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyColors();

    QLineEdit* m_edit;
};

} // namespace velmora
