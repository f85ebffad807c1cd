/*
 * Builds the updates pane and keeps its status row in step with the updater. The constructor lays
 * out the fixed parts once; in direct builds it also makes a container and links the updater's
 * stateChanged to showState(), which throws the container's content away and rebuilds it from the
 * current state. The buttons call the updater and change nothing in the pane themselves: the
 * result comes back as a new state, and so as a new row. The pane keeps no update state of its
 * own.
 */
#include "app/updater/UpdatesSettingsView.h"

#include "app/theme/AmberButtonStyle.h"
#include "app/theme/BusyIndicator.h"
#include "app/theme/FormSection.h"
#include "app/theme/StyledButton.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeSwitch.h"
#include "app/theme/ThemeText.h"
#include "app/updater/VelmoraUpdater.h"

#include "platform/concurrency/Detach.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

using State = VelmoraUpdater::State;

QFont callout()
{
    return ThemeFont::system(12);
}

// A row with a small busy indicator before `text`.
QWidget* busyRow(const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BusyIndicator(row), 0, Qt::AlignVCenter);
    layout->addWidget(new ThemeText(text, ThemeFont::system(13), Color::sText(), row), 1, Qt::AlignVCenter);
    return row;
}

} // namespace

// The distribution is read once, here. In a store build m_automatic and m_status stay null and
// stateChanged is not connected, so showState(), which uses m_status unchecked, must not be called
// there.
UpdatesSettingsView::UpdatesSettingsView(VelmoraUpdater& updater, QWidget* parent)
    : QWidget(parent)
    , m_updater(updater)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* section = new FormSection(QString(), this);
    auto* version = new ThemeText(updater.currentVersion(), ThemeFont::system(13), Color::sSecondary(), section);
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Whole pixels of the text's advance, so that the version is never cut short.
    version->setMinimumWidth(
        int(std::ceil(QFontMetricsF(version->font()).horizontalAdvance(updater.currentVersion()))) + 1);
    section->addRow(tr("Version"), version);

    if (updater.distribution() == Distribution::Direct) {
        m_automatic = new ThemeSwitch(tr("Sök efter uppdateringar automatiskt"), section);
        m_automatic->setCheckable(true);
        m_automatic->setChecked(updater.automatic());
        // toggled comes with changes only, never for the value the pane starts with.
        connect(m_automatic, &QAbstractButton::toggled, this, [this](bool on) { m_updater.setAutomatic(on); });
        section->addRow(m_automatic);
        section->addRow(
            ThemeText::paragraph(tr("Uppdateringar hämtas från Corvane, och varje uppdatering kontrolleras mot "
                                    "Corvanes signatur innan den installeras."),
                callout(), Color::sSecondary(), section));
        // The container lives as long as the pane and only its content is replaced, so the pointer
        // from statusRow() stays good across state changes.
        m_status = new QWidget(section);
        m_status->setObjectName(QStringLiteral("updateStatus"));
        auto* status = new QVBoxLayout(m_status);
        status->setContentsMargins(0, 0, 0, 0);
        status->setSpacing(6);
        section->addRow(m_status);
        connect(&updater, &VelmoraUpdater::stateChanged, this, &UpdatesSettingsView::showState);
        // The signal reports changes only; without this call the container would stay empty until
        // the next one.
        showState();
    } else {
        section->addRow(ThemeText::paragraph(
            tr("Systemets pakethanterare uppdaterar Velmora."), callout(), Color::sSecondary(), section));
    }
    layout->addWidget(section);
    layout->addStretch();
    setFixedWidth(560);
}

// The button is made without a parent; the layout hands it to the widget it is installed on, which
// then owns it.
QAbstractButton* UpdatesSettingsView::addButton(QVBoxLayout* into, const QString& text, bool prominent)
{
    QAbstractButton* button = prominent ? static_cast<QAbstractButton*>(new StyledButton(text, AmberButtonStyle(true)))
                                        : new QPushButton(text);
    into->addWidget(button, 0, Qt::AlignLeft);
    return button;
}

void UpdatesSettingsView::showState()
{
    auto* layout = static_cast<QVBoxLayout*>(m_status->layout());
    // takeAt() gives up the layout item but does not delete the widget in it, so both are disposed
    // of here: the item at once, the widget later.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // The row may go from inside one of its own buttons' clicks: it leaves the pane now and
        // is deleted once that click has been handled.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Without a parent the old row is no longer among m_status's children; otherwise the
            // loop at the end, which runs before the deferred deletion, would show it again beside
            // the new one.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const State state = m_updater.state();
    // Passing true marks the check as the user's, so a failure ends in Failed with its text and
    // not in Idle. check() sets Checking before its first wait, so this function runs again while
    // the click is still being handled.
    const auto check = [this] { detach(m_updater.check(true), this); };
    switch (state.kind) {
    case State::Kind::Idle:
    case State::Kind::UpToDate: {
        auto* row = new QWidget(m_status);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* button = new QPushButton(tr("Sök efter uppdateringar"), row);
        connect(button, &QPushButton::clicked, this, check);
        rowLayout->addWidget(button, 0, Qt::AlignVCenter);
        if (state.kind == State::Kind::UpToDate)
            rowLayout->addWidget(
                new ThemeText(tr("Du har den senaste versionen."), callout(), Color::sSecondary(), row), 1,
                Qt::AlignVCenter);
        else
            rowLayout->addStretch();
        layout->addWidget(row);
        break;
    }
    case State::Kind::Checking:
        layout->addWidget(busyRow(tr("Söker …"), m_status));
        break;
    // Both kinds share one row, and the fraction of a Downloading state is not shown. A new
    // fraction is still a new state and rebuilds the row.
    case State::Kind::Downloading:
    case State::Kind::Installing:
        layout->addWidget(busyRow(tr("Laddar ner och kontrollerar …"), m_status));
        break;
    case State::Kind::Available: {
        // A copy, because the click handler below needs the release after `state` is gone. Nothing
        // in State ties the kind to its fields, hence the empty release as a fallback.
        const VelmoraUpdater::Release release = state.release.value_or(VelmoraUpdater::Release {});
        layout->addWidget(ThemeText::paragraph(tr("Velmora %1 finns.").arg(release.version),
            ThemeFont::system(13, QFont::DemiBold), Color::sText(), m_status));
        if (release.notes && !release.notes->isEmpty())
            layout->addWidget(ThemeText::paragraph(*release.notes, callout(), Color::sText(), m_status));
        QAbstractButton* update = addButton(layout, tr("Uppdatera nu"), true);
        connect(update, &QAbstractButton::clicked, this, [this, release] { detach(m_updater.install(release), this); });
        break;
    }
    case State::Kind::ReadyToRestart: {
        auto* row = new QWidget(m_status);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(
            new ThemeText(tr("Velmora %1 är installerad.").arg(state.text), ThemeFont::system(13), Color::sText(), row),
            1, Qt::AlignVCenter);
        auto* restart = new StyledButton(tr("Starta om"), AmberButtonStyle(true), row);
        connect(restart, &QAbstractButton::clicked, this, [this] { m_updater.restart(); });
        rowLayout->addWidget(restart, 0, Qt::AlignVCenter);
        layout->addWidget(row);
        break;
    }
    // The retry is a new check even when it was an installation that failed: it leads back to
    // Available if the feed still has a newer release.
    case State::Kind::Failed: {
        layout->addWidget(ThemeText::paragraph(state.text, callout(), Color::sErrorText(), m_status));
        QAbstractButton* retry = addButton(layout, tr("Försök igen"), false);
        connect(retry, &QAbstractButton::clicked, this, check);
        break;
    }
    case State::Kind::Unsupported:
        layout->addWidget(
            ThemeText::paragraph(tr("Den här versionen stöds inte längre. Uppdatera med systemets pakethanterare."),
                ThemeFont::system(13), Color::sErrorText(), m_status));
        break;
    }
    // A layout shows the widgets it is given only later, from the event loop; the row is whole
    // at once.
    for (QWidget* widget : m_status->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        widget->show();
}

} // namespace velmora
