#pragma once

#include "app/theme/Color.h"
#include "app/theme/MicrophoneCheckState.h"

#include <QWidget>

namespace velmora {

class AudioMeter;

// The microphone check: a microphone symbol (filled when ready) and the verdict in the state's
// colour, the microphone's name, and a small level meter, on a dark rounded plate that stays dark
// in the light appearance. Accessible as one element "Mikrofon" whose description is the name
// and the verdict.
class MicrophoneCheckRow : public QWidget {
    Q_OBJECT
public:
    MicrophoneCheckRow(const QString& name, float level, MicrophoneCheckState state, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    float level() const;
    void setLevel(float level);
    MicrophoneCheckState state() const { return m_state; }
    void setState(MicrophoneCheckState state);

    static const Color& color(MicrophoneCheckState state);
    // The symbol shown for a state.
    static QString symbol(MicrophoneCheckState state);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateAccessibility();

    QString m_name;
    MicrophoneCheckState m_state;
    AudioMeter* m_meter;
};

} // namespace velmora
