#pragma once

#include "app/theme/Color.h"

#include <QWidget>

namespace velmora {

// A speaking pace as "140 opm": secondary below 180 words per minute, bright amber from 180,
// record red from 210.
class PaceReadout : public QWidget {
    Q_OBJECT
public:
    explicit PaceReadout(qint64 wpm = 0, QWidget* parent = nullptr);

    qint64 wpm() const { return m_wpm; }
    void setWpm(qint64 wpm);

    QString text() const;
    static const Color& color(qint64 wpm);
    static QFont font();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_wpm;
};

} // namespace velmora
