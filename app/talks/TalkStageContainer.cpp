#include "app/talks/TalkStageContainer.h"

#include "app/talks/TalkLibrary.h"
#include "app/theme/Color.h"

#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora {

TalkStageContainer::TalkStageContainer(
    TalkLibrary& library, const QUuid& talkID, QString assets, Services services, QWidget* parent)
    : TalkStageContainer(Binding { [&library, talkID] { return library.talk(talkID); },
                             [&library](const Talk& talk) { library.setSelectedTalk(talk); } },
        std::move(assets), std::move(services), parent)
{
    connect(&library, &TalkLibrary::talksChanged, this, &TalkStageContainer::talkChanged);
}

TalkStageContainer::TalkStageContainer(Binding binding, QString assets, Services services, QWidget* parent)
    : QWidget(parent)
    , m_binding(std::move(binding))
    , m_assets(std::move(assets))
    , m_services(std::move(services))
    , m_seen(m_binding.read())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

TalkStageContainer::~TalkStageContainer()
{
    // The view uses the model to the end.
    delete m_view.data();
}

QList<SlidePrompt> TalkStageContainer::prompts(const Talk& talk)
{
    QList<SlidePrompt> list;
    list.reserve(talk.slides.size());
    for (const Slide& slide : talk.slides)
        list.append(slide.prompt);
    return list;
}

void TalkStageContainer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        rebuildIfNeeded();
}

void TalkStageContainer::paintEvent(QPaintEvent*)
{
    // Until the stage exists, the dark of the scene.
    if (!m_model) {
        QPainter painter(this);
        painter.fillRect(rect(), Color::sScene().resolved(*this));
    }
}

void TalkStageContainer::talkChanged()
{
    const std::optional<Talk> talk = m_binding.read();
    if (talk == m_seen)
        return;
    m_seen = talk;
    if (!talk)
        return;
    if (m_model && prompts(*talk) == prompts(m_model->talk()))
        m_model->adopt(*talk);
    else
        rebuildIfNeeded();
}

void TalkStageContainer::rebuildIfNeeded()
{
    const std::optional<Talk> talk = m_binding.read();
    if (!talk)
        return;
    if (m_model) {
        // Never during a take: the stage keeps its prompts until the take has ended.
        if (m_model->studio().isRecording())
            return;
        if (prompts(*talk) == prompts(m_model->talk()))
            return;
        m_model->studio().teardown();
    }

    delete m_view.data();
    m_model.reset();
    m_model = std::make_unique<TalkStageModel>(*talk, m_assets, m_services.makeStage());
    TalkStageModel* model = m_model.get();
    connect(model, &TalkStageModel::talkEdited, this, &TalkStageContainer::writeBack);
    // Prompts edited during a take reach the stage once the take's own work is done; queued, as
    // the studio is still announcing it.
    connect(&model->studio(), &StudioModel::takeFinalized, this, &TalkStageContainer::rebuildIfNeeded,
        Qt::QueuedConnection);
    m_view = new TalkStageView(*model, m_services.view, this);
    layout()->addWidget(m_view);
    update();
}

void TalkStageContainer::writeBack(const Talk& stageTalk)
{
    // A copy: each write comes back to the model, which replaces the talk given here.
    const Talk edited = stageTalk;
    std::optional<Talk> bound = m_binding.read();
    if (!bound)
        return;
    bound->camera = edited.camera;
    m_binding.write(*bound);
    for (const Slide& slide : edited.slides) {
        bound = m_binding.read();
        if (!bound)
            return;
        const auto match = std::find_if(bound->slides.begin(), bound->slides.end(),
            [&slide](const Slide& candidate) { return candidate.id == slide.id; });
        // A slide removed meanwhile is skipped.
        if (match == bound->slides.end())
            continue;
        match->camera = slide.camera;
        m_binding.write(*bound);
    }
}

} // namespace velmora
