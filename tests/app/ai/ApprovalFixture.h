#pragma once

#include "app/ai/ToolsFixture.h"
#include "app/ai/VelmoraAI.h"

#include "support/MemorySecretStore.h"

#include <QCoreApplication>

#include <memory>

namespace velmora::test {

// The AI link's controller over the tools fixture's library, with its own tools (the editing
// tools installed) and a take library in the temporary folder; the server is never started.
class ApprovalFixture : public ToolsFixture {
public:
    explicit ApprovalFixture(const QByteArray& talksJson = "[]")
        : ToolsFixture(talksJson)
    {
    }

    // A request whose action counts its runs and answers `result`.
    ActionApproval::Request request(const QString& title, const QString& content, const QJsonObject& arguments = {},
        const QString& result = QStringLiteral("done"))
    {
        ActionApproval::Request r;
        r.title = title;
        r.detail = QStringLiteral("Preview of ") + title;
        r.appDetail = QStringLiteral("Förklaring av ") + title;
        r.content = content;
        r.arguments = arguments;
        r.perform = [this, title, result]() -> QCoro::Task<QString> {
            ran.append(title);
            co_return result;
        };
        return r;
    }

    QJsonObject confirm(ActionApproval::Request r) { return await(ai->confirm(std::move(r))); }

    // A tool call through the controller's tools.
    QJsonObject aiCall(const QString& name, const QJsonObject& arguments = {})
    {
        return await(ai->tools().call(name, arguments, std::nullopt));
    }

    void setChatApproval(const QVariant& value)
    {
        settings.remove(QString::fromLatin1(VelmoraAI::chatApprovalKey));
        if (value.isValid())
            settings.setValue(QString::fromLatin1(VelmoraAI::chatApprovalKey), value);
    }

    static VelmoraAI::Setup setup(const QString& takeLibrary)
    {
        VelmoraAI::Setup s;
        s.distribution = Distribution::Direct;
        s.version = QStringLiteral("1.0");
        s.takeLibrary = takeLibrary;
        s.randomBytes = [](int count) -> std::optional<QByteArray> { return QByteArray(count, 'x'); };
        return s;
    }

    const QString takeLibrary = dir.file(QStringLiteral("Videos/Velmora"));
    MemorySecretStore secrets;
    std::unique_ptr<VelmoraAI> ai
        = std::make_unique<VelmoraAI>(setup(takeLibrary), settings, secrets, library, profile, clock);
    // The titles of the actions that ran, in order.
    QStringList ran;
};

} // namespace velmora::test
