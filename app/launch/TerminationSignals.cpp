/*
 * Carries a termination signal out of the handler, where little is allowed, into the Qt event
 * loop. The handler writes to pair[0]; the notifier on pair[1] wakes drain(), which emits once for
 * each byte read. The pair sits at file scope because a handler receives no object.
 */
#include "app/launch/TerminationSignals.h"

#include "platform/logging/Logging.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

int pair[2] = { -1, -1 };

extern "C" void onTerminationSignal(int number)
{
    // The interrupted code may be about to read its own errno, which write() can change.
    const int saved = errno;
    const char byte = char(number);
    // Nothing else is safe in a handler; a full pipe already carries a request.
    [[maybe_unused]] const ssize_t written = ::write(pair[0], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    // Non-blocking, so that the handler cannot stall on a full buffer and drain() stops when the
    // bytes are used up.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        qCWarning(lcApp) << "no socket pair for the termination signals:" << strerror(errno);
        return;
    }
    m_notifier = new QSocketNotifier(pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction action { };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    m_installed = ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

TerminationSignals::~TerminationSignals()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    for (int& end : pair) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void TerminationSignals::drain()
{
    char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(pair[1], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < count; ++i)
            emit received(int(bytes[i]));
}

} // namespace velmora
