#pragma once

#include "platform/clock/Clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>

namespace velmora {

class AppModel;
class AssistantLink;
class TalkCatalog;

// The answer to a request to quit.
enum class TerminateReply {
    Cancel, // a deferred quit is already under way
    Now, // nothing is pending: quit at once
    Later, // quitting waits; terminationReady() tells when it may go on
};

// The application's launch work, the routing of its own "velmora:" URLs and the orderly quit.
//
// A quit is deferred while the application model or the talk library has unsaved edits or a
// studio records: the shut-down (the talk saves, then the model's own termination work) runs,
// and terminationReady() follows when it has finished or `quitFallback` after the request,
// whichever comes first, exactly once. The delegate holds the model weakly and never makes it.
// Main thread only; every wait runs on the injected clock.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Services {
        Clock& clock;
        // The talks, loaded at launch and written by the quit; none when there is no library.
        TalkCatalog* talks = nullptr;
        // The AI assistant link; none in a build without it.
        AssistantLink* assistant = nullptr;
        // The course-platform sign-in waiting for its callback: true when it accepted `url` and
        // finished with it. Empty while no sign-in can wait.
        std::function<bool(const QUrl& url)> finishSignIn;
        // Starts the background update checks with the rule that keeps them quiet; empty in a
        // build without the updater.
        std::function<void(std::function<bool()> isBusy)> startUpdater;
    };

    // How long a deferred quit waits at most.
    static constexpr Clock::Duration quitFallback = seconds(15);

    explicit AppDelegate(Services services, QObject* parent = nullptr);

    AppModel* appModel() const { return m_appModel.data(); }
    // Set by the main window's start; held weakly.
    void setAppModel(AppModel* model) { m_appModel = model; }

    // The launch work: loads the talks (not awaited), starts the AI link when the user enabled
    // it, and starts the update checks, which offer nothing while a studio records.
    void didFinishLaunching();
    // Routes each URL in turn: to the waiting sign-in when it accepts it, else an "ai-connect"
    // URL to the AI link; every other URL is dropped.
    void openUrls(const QList<QUrl>& urls);
    // The answer to a request to quit; see the class comment.
    TerminateReply shouldTerminate();

    bool terminating() const { return m_terminating; }
    bool didReply() const { return m_didReply; }

signals:
    // A deferred quit may go on now. Emitted once.
    void terminationReady();

private:
    QCoro::Task<> shutDown(QPointer<AppModel> model);
    QCoro::Task<> fallback();
    void reply();

    Services m_services;
    QPointer<AppModel> m_appModel;
    bool m_terminating = false;
    bool m_didReply = false;
};

} // namespace velmora
