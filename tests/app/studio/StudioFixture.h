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
    // Its capture is `engine` when one is given (then `capture` is none).
    std::unique_ptr<StudioModel> makeStudio(const Script& script, ShareableContentSource* screens = nullptr,
        std::unique_ptr<CaptureBackEnd> engine = nullptr)
    {
        std::unique_ptr<CaptureBackEnd> backEnd = std::move(engine);
        capture = nullptr;
        if (!backEnd) {
            auto fake = std::make_unique<FakeCapture>();
            capture = fake.get();
            backEnd = std::move(fake);
        }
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
