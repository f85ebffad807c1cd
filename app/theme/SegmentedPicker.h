#pragma once

#include "app/theme/ChoicePicker.h"

namespace velmora {

// A row of mutually exclusive segments; the chosen one is filled in amber. Arrow keys move the
// choice.
class SegmentedPicker : public ChoicePicker {
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList& options, QWidget* parent = nullptr);

    // Where segment `index` lies.
    QRectF segmentRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace velmora
