#pragma once

#include "app/prompter/PrompterModel.h"
#include "app/shell/AppModel.h"
#include "app/shell/OverlayDisplay.h"
#include "app/shell/RigDisplay.h"
#include "app/shell/ScriptStudio.h"

#include "PrompterCore/pace/PaceProfile.h"
#include "PrompterCore/stores/ScriptStore.h"
#include "app/prompter/FakeSpeech.h"
#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"
#include "support/FakeScreenSource.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora::test {

// The floating panel as the model drives it: what it shows, in which layout, and its close
// action, which the test may call as the user would.
class FakeOverlay final : public OverlayDisplay {
public:
    void show(PrompterModel& prompter, PrompterWindowLayout layout, std::function<void()> onClose) override
    {
        shown = &prompter;
        layouts.push_back(layout);
        close = std::move(onClose);
        visible = true;
    }
    void hide() override { visible = false; }
    PrompterWindowLayout currentLayout() const override
    {
        return layouts.empty() ? PrompterWindowLayout::CameraStrip : layouts.back();
    }

    bool visible = false;
    QPointer<PrompterModel> shown;
    std::vector<PrompterWindowLayout> layouts;
    std::function<void()> close;
};

class FakeRig final : public RigDisplay {
public:
    QList<ScreenInfo> availableScreens() const override { return {}; }
    void show(const ScreenInfo& on, PrompterModel& prompter) override
    {
        screen = on;
        source = &prompter;
        shown = true;
    }
    void hide() override
    {
        shown = false;
        source = nullptr;
    }
    bool isShown() const override { return shown; }
    void replaceSource(PrompterModel& prompter) override
    {
        if (shown)
            source = &prompter;
    }

    bool shown = false;
    ScreenInfo screen;
    QPointer<PrompterModel> source;
};

// A studio that records when the test says so; a rebase gives it a new prompter. Counts its
// shutdowns in `shutdowns`, which outlives it.
class FakeStudio final : public ScriptStudio {
public:
    FakeStudio(const Script& script, AppModel::PrompterFactory makePrompter, int& shutdowns)
        : script(script)
        , m_shutdowns(shutdowns)
        , m_makePrompter(std::move(makePrompter))
        , m_prompter(m_makePrompter(script))
    {
    }

    bool isRecording() const override { return recording; }
    bool needsRebase(const Script& other) const override
    {
        return !recording
            && (other.body != script.body || other.title != script.title
                || other.languageOverride != script.languageOverride);
    }
    void rebase(const Script& other) override
    {
        script = other;
        m_prompter = m_makePrompter(other);
    }
    PrompterModel& prompter() const override { return *m_prompter; }
    QCoro::Task<> stopAndAwaitFinalize(Clock::Duration) override
    {
        recording = false;
        co_return;
    }
    QCoro::Task<> shutdown() override
    {
        ++m_shutdowns;
        co_return;
    }

    Script script;
    bool recording = false;

private:
    int& m_shutdowns;
    AppModel::PrompterFactory m_makePrompter;
    std::unique_ptr<PrompterModel> m_prompter;
};

// A script of plain words in `language`.
inline Script script(const QString& title, const QString& body, std::optional<QString> language = std::nullopt)
{
    const QDateTime created(QDate(2025, 6, 1), QTime(9, 30), Qt::UTC);
    return Script { QUuid::createUuid(), title, body, std::move(language), created, created };
}

// An application model on a temporary data folder, virtual time, fake speech and fake surfaces.
// Members are declared so that the model goes before everything it uses.
class AppModelFixture : public ::testing::Test {
protected:
    AppModelFixture()
    {
        makeStudio = [this](const Script& s) {
            auto studio = std::make_unique<FakeStudio>(s, makePrompter, studioShutdowns);
            studios.push_back(studio.get());
            return studio;
        };
        model = std::make_unique<AppModel>(
            AppModel::Services { clock, store, paceProfile, overlay, rig, screens, makePrompter, makeStudio });
    }

    // Writes `scripts` as the data folder's script file, as an earlier run left it.
    void seed(const QList<Script>& scripts)
    {
        QJsonArray array;
        for (const Script& s : scripts)
            array.append(s.toJson());
        QDir().mkpath(dataDir);
        writeAll(scriptsPath, QJsonDocument(array).toJson());
    }

    void load() { QCoro::waitFor(model->loadScripts()); }

    // Waits until every store operation asked for so far has run and its results, signals
    // included, have come back to the main thread.
    void settle()
    {
        QCoro::waitFor(store.load());
        QCoreApplication::sendPostedEvents();
    }

    // Moves time on and lets every write that falls due finish.
    void advance(double seconds)
    {
        clock.advance(velmora::seconds(seconds));
        settle();
    }

    // The scripts in the file.
    QList<Script> onDisk() const
    {
        QList<Script> scripts;
        for (const QJsonValue& value : QJsonDocument::fromJson(readAll(scriptsPath)).array())
            scripts.append(Script::fromJson(value).value());
        return scripts;
    }

    // Replaces the selected script's body, as the editor does.
    void type(const QString& body)
    {
        std::optional<Script> selected = model->selectedScript();
        ASSERT_TRUE(selected);
        selected->body = body;
        model->setSelectedScript(selected);
    }

    TempDir dir;
    const QString dataDir = dir.file(QStringLiteral("Tindrel"));
    const QString scriptsPath = dataDir + QStringLiteral("/scripts.json");
    Settings settings { dir.file(QStringLiteral("settings.ini")) };
    VirtualClock clock;
    FakeSpeech speech { clock };
    ScriptStore store { scriptsPath, clock };
    PaceProfile paceProfile { dataDir + QStringLiteral("/pace.json") };
    FakeScreenSource screens;
    FakeOverlay overlay;
    FakeRig rig;
    AppModel::PrompterFactory makePrompter = [this](const Script& s) {
        return std::make_unique<PrompterModel>(
            s, PrompterModel::Environment { speech.services(), settings, clock, paceProfile });
    };
    AppModel::StudioFactory makeStudio;
    // Every studio made, oldest first; owned by the model, gone once released.
    std::vector<QPointer<FakeStudio>> studios;
    int studioShutdowns = 0;
    std::unique_ptr<AppModel> model;
};

} // namespace velmora::test
