#pragma once

#include "app/prompter/PrompterModel.h"

#include "FakeSpeech.h"
#include "PrompterCore/pace/PaceProfile.h"
#include "platform/settings/Settings.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

// A script of `words` words ("w0 w1 ..."), paragraphs separated by blank lines after every
// `paragraph` words, in `language`.
inline Script makeScript(int words, int paragraph = 1000, std::optional<QString> language = QStringLiteral("en-US"))
{
    QStringList parts;
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            parts << ((i % paragraph == 0) ? QStringLiteral("\n\n") : QStringLiteral(" "));
        parts << QStringLiteral("w%1").arg(i);
    }
    return Script { QUuid::createUuid(), QStringLiteral("Test"), parts.join(QString()), std::move(language), {}, {} };
}

// A prompter on temporary settings, a temporary pace folder, virtual time and fake speech.
// Members are declared so that the prompters go before what they use.
class PrompterFixture : public ::testing::Test {
protected:
    std::unique_ptr<PrompterModel> make(const Script& script)
    {
        return std::make_unique<PrompterModel>(
            script, PrompterModel::Environment { speech.services(), settings, clock, paceProfile });
    }

    // The test layout: every UTF-16 position p sits at height 10 p; the text is `contentHeight`
    // high in a view `viewportHeight` high.
    static PrompterScroller::Geometry testLayout(double contentHeight, double viewportHeight = 200)
    {
        return PrompterScroller::Geometry { contentHeight, viewportHeight, 8,
            [](qsizetype p) { return 10.0 * double(p); } };
    }

    // A laid-out prompter: the test layout over its whole text, the view 200 points high with the
    // reading line at 24 points (12 %).
    std::unique_ptr<PrompterModel> makeLaidOut(const Script& script)
    {
        auto model = make(script);
        model->setGeometry(testLayout(10.0 * double(script.body.size())));
        return model;
    }

    // The offset that puts token `index` of `model` on a reading line `readingLine` points below
    // the top, by the test layout (24: 12 % of 200).
    static double placed(const PrompterModel& model, qsizetype index, double readingLine = 24)
    {
        return std::max(0.0, 10.0 * double(model.tokenized()[index].utf16Range.begin + 1) - readingLine);
    }

    // A committed follow state at `index`, on script.
    static FollowState at(qsizetype index, double confidence = 1.0, bool offScript = false)
    {
        return FollowState { index, 0, offScript, confidence };
    }

    // Starts `model`; with no permission or start delay set this finishes at once.
    static void startNow(PrompterModel& model)
    {
        auto starting = model.start();
        ASSERT_TRUE(starting.isReady());
    }

    QJsonObject storedRecord(const char* key) const
    {
        const std::optional<QJsonDocument> document = settings.json(QLatin1String(key));
        return document ? document->object() : QJsonObject();
    }

    TempDir dir;
    Settings settings { dir.file(QStringLiteral("settings.ini")) };
    VirtualClock clock;
    PaceProfile paceProfile { QUrl::fromLocalFile(dir.file(QLatin1String(PaceProfile::fileName))) };
    FakeSpeech speech { clock };
};

} // namespace velmora::test
