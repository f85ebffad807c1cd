#pragma once

#include "app/studio/StudioModel.h"

#include "FakeCapture.h"
#include "FakeScreenContent.h"
#include "app/prompter/PrompterFixture.h"
#include "platform/media/FfmpegMediaEngine.h"
#include "support/Await.h"

#include <QSignalSpy>

#include <memory>

namespace velmora::test {

// Studios on a fake capture back end, the real media engine and a take library in a temporary
// folder, with the prompters of PrompterFixture.
class StudioFixture : public PrompterFixture {
protected:
    // A studio for `script` whose takes have been restored; `capture` points at its back end.
    // Its desktop is `screens`, else screenContent.
    std::unique_ptr<StudioModel> makeStudio(const Script& script, ShareableContentSource* screens = nullptr)
    {
        auto backEnd = std::make_unique<FakeCapture>();
        capture = backEnd.get();
        auto studio = std::make_unique<StudioModel>(script,
            StudioModel::Environment { [this](const Script& s) { return make(s); }, std::move(backEnd), media, clock,
                library(), screens ? *screens : screenContent });
        QSignalSpy restored(studio.get(), &StudioModel::takesRestored);
        if (!studio->hasRestoredTakes()) {
            EXPECT_TRUE(restored.wait(30000));
        }
        return studio;
    }

    QString library() const { return dir.file(QStringLiteral("Velmora")); }

    FfmpegMediaEngine media;
    FakeScreenContent screenContent;
    FakeCapture* capture = nullptr;
};

} // namespace velmora::test
