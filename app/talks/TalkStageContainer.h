#pragma once

#include "app/talks/TalkStageModel.h"
#include "app/talks/TalkStageView.h"

#include "PrompterCore/documents/Talk.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class TalkLibrary;

// The stage of one talk as the talks window shows it: it owns the stage model of its bound talk
// and shows it in a TalkStageView. Edits of the talk made elsewhere (the editor, the AI tools)
// reach the model: edits that leave every slide's prompt as it was are adopted by the model as it
// is; any other edit tears the old studio down and builds a new model on slide 0, except during
// a take, which goes on with the old prompts until it ends. Camera layouts changed on the stage
// are written back into the bound talk.
class TalkStageContainer final : public QWidget {
    Q_OBJECT

public:
    // Two-way access to the talk shown; its owner calls talkChanged() after every change.
    struct Binding {
        // The talk as it is now; none once it no longer exists.
        std::function<std::optional<Talk>()> read;
        std::function<void(const Talk&)> write;
    };
    // What every stage is made with.
    struct Services {
        // The environment of a new stage model: a studio of its own on the application's
        // services and the application's one film maker.
        std::function<TalkStageModel::Environment()> makeStage;
        TalkStageView::Services view;
    };

    // The stage of the library's talk `talkID`, whose pictures are in `assets`. Edits go into
    // the library, which saves them.
    TalkStageContainer(
        TalkLibrary& library, const QUuid& talkID, QString assets, Services services, QWidget* parent = nullptr);
    TalkStageContainer(Binding binding, QString assets, Services services, QWidget* parent = nullptr);
    ~TalkStageContainer() override;

    // Made when the container first comes on screen.
    TalkStageModel* model() const { return m_model.get(); }
    TalkStageView* view() const { return m_view; }

    // Makes the model, or a new one when the bound talk's prompts differ from the model's, unless
    // a take runs.
    void rebuildIfNeeded();
    // The bound talk has changed: adopted when its prompts are the model's, else rebuilt.
    void talkChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Writes the camera layouts of the stage's talk `edited` into the bound talk.
    void writeBack(const Talk& stageTalk);
    static QList<SlidePrompt> prompts(const Talk& talk);

    Binding m_binding;
    QString m_assets;
    Services m_services;
    // The last value of the bound talk seen, so that a change that is none is not taken for one.
    std::optional<Talk> m_seen;
    QPointer<TalkStageView> m_view;
    std::unique_ptr<TalkStageModel> m_model;
};

} // namespace velmora
