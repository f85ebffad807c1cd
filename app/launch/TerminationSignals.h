#pragma once

#include <QObject>

class QSocketNotifier;

namespace velmora {

// SIGTERM and SIGINT as a Qt signal on the main thread: the handler only writes the signal's
// number into one end of a socket pair, and a notifier on the other end emits received(). One
// object per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the socket pair or the handlers could not be set up.
    bool installed() const { return m_installed; }

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace velmora
