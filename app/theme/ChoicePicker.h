#pragma once

#include <QFontMetrics>
#include <QStringList>
#include <QWidget>

namespace velmora {

// A control that picks one of a list of texts; its subclasses draw it.
class ChoicePicker : public QWidget {
    Q_OBJECT
public:
    explicit ChoicePicker(const QStringList& options, QWidget* parent = nullptr);

    QStringList options() const { return m_options; }
    // Replaces the texts of the options; the choice stays at its place when that still exists,
    // else it goes to the first option. Emits nothing.
    void setOptions(const QStringList& options);
    int currentIndex() const { return m_current; }
    // Shows a choice; emits nothing.
    void setCurrentIndex(int index);

    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The user chose option `index`.
    void activated(int index);

protected:
    // Left and up choose the previous option, right and down the next.
    void keyPressEvent(QKeyEvent* event) override;
    // The user's choice: shown and announced when it is a new one and the picker is enabled.
    void choose(int index);
    // The width of the widest option in `metrics`.
    int widestOption(const QFontMetrics& metrics) const;

private:
    QStringList m_options;
    int m_current = 0;
};

} // namespace velmora
