/*
 * Starts the optional services at launch, offers incoming URLs to those that may want them and
 * answers a quit request. A deferred quit detaches two coroutines, one that saves and one that
 * only sleeps. Both end in reply(), and both check a weak pointer to the delegate after their
 * waits.
 */
#include "app/shell/AppDelegate.h"

#include "app/shell/AppModel.h"
#include "app/shell/AssistantLink.h"
#include "app/shell/TalkCatalog.h"

#include "platform/concurrency/Detach.h"
#include "platform/logging/Logging.h"

namespace velmora {

AppDelegate::AppDelegate(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

void AppDelegate::didFinishLaunching()
{
    if (m_services.talks)
        detach(m_services.talks->load(), this);
    if (m_services.assistant)
        m_services.assistant->startIfEnabled();
    if (m_services.startUpdater) {
        const QPointer<AppDelegate> self(this);
        // The updater can keep this function longer than the delegate lives; a missing delegate or
        // model counts as not busy.
        m_services.startUpdater([self] { return self && self->m_appModel && self->m_appModel->recordingCount() > 0; });
    }
}

void AppDelegate::openUrls(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (url.scheme() != QLatin1String("velmora"))
            continue;
        // The sign-in is asked first, so a URL it accepts never reaches the assistant.
        if (m_services.finishSignIn && m_services.finishSignIn(url))
            continue;
        if (url.host() == QLatin1String("ai-connect") && m_services.assistant) {
            detach(m_services.assistant->handleConnectRequest(url), this);
            continue;
        }
        qCDebug(lcApp) << "dropped a URL that nothing waits for";
    }
}

TerminateReply AppDelegate::shouldTerminate()
{
    if (m_terminating)
        return TerminateReply::Cancel;
    const bool talksPending = m_services.talks && m_services.talks->hasPendingSaves();
    if (!talksPending && (!m_appModel || !m_appModel->needsOrderlyTermination()))
        return TerminateReply::Now;
    // Never cleared again: a further request gets Cancel instead of a second shut-down.
    m_terminating = true;
    detach(shutDown(m_appModel), this);
    detach(fallback(), this);
    return TerminateReply::Later;
}

QCoro::Task<> AppDelegate::shutDown(QPointer<AppModel> model)
{
    const QPointer<AppDelegate> self(this);
    // The talks first: they wait for nothing but the disk.
    if (TalkCatalog* talks = m_services.talks)
        co_await talks->flush();
    if (self && model)
        co_await model->prepareForTermination();
    if (self)
        self->reply();
}

QCoro::Task<> AppDelegate::fallback()
{
    const QPointer<AppDelegate> self(this);
    Clock& clock = m_services.clock;
    co_await clock.sleep(quitFallback);
    if (self)
        self->reply();
}

void AppDelegate::reply()
{
    // The slower of the two coroutines ends here.
    if (m_didReply)
        return;
    m_didReply = true;
    emit terminationReady();
}

} // namespace velmora
