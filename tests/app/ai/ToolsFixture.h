#pragma once

#include "app/ai/AppPace.h"
#include "app/ai/PublishingTools.h"
#include "app/ai/TalkTakes.h"
#include "app/ai/VelmoraTools.h"
#include "app/talks/TalkLibrary.h"

#include "PrompterCore/pace/PaceProfile.h"
#include "PrompterCore/stores/TalkStore.h"
#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"

#include "support/Await.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <optional>

namespace velmora::test {

// A JSON object written as text.
inline QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The one text of a tool result.
inline QString resultText(const QJsonObject& result)
{
    return result.value(QStringLiteral("content"))
        .toArray()
        .first()
        .toObject()
        .value(QStringLiteral("text"))
        .toString();
}

inline bool isError(const QJsonObject& result)
{
    return result.value(QStringLiteral("isError")).toBool();
}

// Take counts by talk id.
class FakeTakes final : public TalkTakes {
public:
    QCoro::Task<int> count(const Talk& talk) override { co_return counts.value(talk.id); }
    QHash<QUuid, int> counts;
};

// Publishing with two tools, a job that runs or has ended, or none.
class FakePublishing final : public PublishingTools {
public:
    QJsonArray definitions(const QJsonObject& talkID) const override
    {
        return { QJsonObject { { QStringLiteral("name"), QStringLiteral("corvane_destinations") } },
            QJsonObject { { QStringLiteral("name"), QStringLiteral("publish_to_corvane") },
                { QStringLiteral("talk_id"), talkID } } };
    }
    QCoro::Task<std::optional<QJsonObject>> call(QString name, QJsonObject, TalkLibrary&) override
    {
        if (name == QLatin1String("publish_to_corvane"))
            co_return VelmoraTools::text(QStringLiteral("published"));
        co_return std::nullopt;
    }
    bool isPublishing() const override { return running; }
    std::optional<QJsonObject> activeSummary() const override { return summary; }

    bool running = false;
    std::optional<QJsonObject> summary;
};

// A library over a temporary talks file (empty unless seeded), the pace file beside it, and the
// tools over both, on virtual time.
class ToolsFixture {
public:
    // `talksJson` is what the talks file holds before the library loads.
    explicit ToolsFixture(const QByteArray& talksJson = "[]")
    {
        writeAll(talksPath, talksJson);
        await(library.load());
        tools.setTakes(&takes);
    }

    Talk add(Talk talk)
    {
        if (talk.id.isNull())
            talk.id = QUuid::createUuid();
        library.add(talk);
        return talk;
    }

    // Starts a call; its result arrives in the returned slot once the call ends.
    std::shared_ptr<std::optional<QJsonObject>> start(
        const QString& name, const QJsonObject& arguments = {}, std::optional<QString> key = std::nullopt)
    {
        auto slot = std::make_shared<std::optional<QJsonObject>>();
        [](VelmoraTools& t, std::shared_ptr<std::optional<QJsonObject>> s, QString n, QJsonObject a,
            std::optional<QString> k) -> QCoro::Task<> {
            QCoro::Task<QJsonObject> calling = t.call(std::move(n), std::move(a), std::move(k));
            QJsonObject answer = co_await std::move(calling);
            s->emplace(std::move(answer));
        }(tools, slot, name, arguments, key);
        return slot;
    }

    QJsonObject call(const QString& name, const QJsonObject& arguments = {})
    {
        const auto result = start(name, arguments);
        QCoreApplication::processEvents();
        return result->value_or(QJsonObject());
    }

    TempDir dir;
    const QString talksPath = dir.file(QStringLiteral("talks.json"));
    VirtualClock clock;
    TalkStore store { talksPath, clock };
    Settings settings { dir.file(QStringLiteral("settings.ini")) };
    TalkLibrary library { store, settings, clock };
    PaceProfile profile { dir.file(QStringLiteral("pace.json")) };
    AppPace pace { profile };
    FakeTakes takes;
    VelmoraTools tools { library, pace, clock };
};

} // namespace velmora::test
