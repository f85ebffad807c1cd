#pragma once

#include <QProgressBar>

namespace velmora {

// The small indeterminate progress indicator shown beside a short text while something runs.
class BusyIndicator : public QProgressBar {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);
};

} // namespace velmora
