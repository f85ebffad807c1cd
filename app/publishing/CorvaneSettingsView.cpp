/*
 * Builds the account pane once, with all three faces in place, and afterwards only changes texts
 * and visibility. The buttons start work on the publishing object or its account and do not touch
 * the display themselves. The account's signals then lead to showState, which reads the account
 * afresh and shows the one face that fits. As nothing is cached here, calling showState again at
 * any time is harmless.
 */
#include "app/publishing/CorvaneSettingsView.h"

#include "app/publishing/VelmoraPublishing.h"
#include "app/theme/AmberButtonStyle.h"
#include "app/theme/BusyIndicator.h"
#include "app/theme/Color.h"
#include "app/theme/FormSection.h"
#include "app/theme/StyledButton.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeText.h"
#include "platform/concurrency/Detach.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

using Kind = CorvaneAccountState::Kind;

QFont callout()
{
    return ThemeFont::system(12);
}

ThemeText* paragraph(const QString& text, const Color& color, QWidget* parent)
{
    return ThemeText::paragraph(text, callout(), color, parent);
}

// Gives a face its vertical layout without margins, since the pane's own layout already supplies
// the outer spacing.
QVBoxLayout* column(QWidget* widget)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

} // namespace

// The faces must be added as rows before showState first runs. It hides a face through its parent
// widget, and until addRow has wrapped the face that parent is the whole section.
CorvaneSettingsView::CorvaneSettingsView(VelmoraPublishing& publishing, QWidget* parent)
    : QWidget(parent)
    , m_publishing(publishing)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    m_section = new FormSection(QString(), this);

    m_signedOut = new QWidget(m_section);
    m_signedOut->setObjectName(QStringLiteral("signedOutFace"));
    QVBoxLayout* signedOut = column(m_signedOut);
    signedOut->addWidget(
        paragraph(tr("Med ett skaparkonto på Corvane skickar du dina föredrag direkt till dina kurser."),
            Color::sSecondary(), m_signedOut));
    // The error and the notice start empty; showState fills them and hides whichever has nothing
    // to say.
    m_error = paragraph(QString(), Color::sErrorText(), m_signedOut);
    m_error->setObjectName(QStringLiteral("accountError"));
    signedOut->addWidget(m_error);
    m_signedOutNotice = paragraph(QString(), Color::sSecondary(), m_signedOut);
    m_signedOutNotice->setObjectName(QStringLiteral("signedOutNotice"));
    signedOut->addWidget(m_signedOutNotice);
    auto* signIn = new StyledButton(tr("Logga in med Corvane"), AmberButtonStyle(true), m_signedOut);
    signIn->setObjectName(QStringLiteral("signInButton"));
    // The click does not wait for the sign-in to finish; the pane changes when the account reports
    // its new state.
    connect(signIn, &QAbstractButton::clicked, this, [this] { detach(m_publishing.signIn(), this); });
    signedOut->addWidget(signIn, 0, Qt::AlignLeft);
    m_section->addRow(m_signedOut);

    m_waiting = new QWidget(m_section);
    m_waiting->setObjectName(QStringLiteral("waitingFace"));
    auto* waiting = new QHBoxLayout(m_waiting);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->addWidget(new BusyIndicator(m_waiting), 0, Qt::AlignVCenter);
    waiting->addWidget(new ThemeText(tr("Väntar på webbläsaren …"), ThemeFont::system(13), Color::sText(), m_waiting),
        0, Qt::AlignVCenter);
    auto* cancel = new QPushButton(tr("Avbryt"), m_waiting);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        // The account may have no coordinator, in which case the click does nothing.
        if (CorvaneOAuthCoordinator* oauth = m_publishing.account().oauth())
            oauth->cancel();
    });
    waiting->addWidget(cancel, 0, Qt::AlignVCenter);
    waiting->addStretch();
    m_section->addRow(m_waiting);

    m_signedIn = new QWidget(m_section);
    m_signedIn->setObjectName(QStringLiteral("signedInFace"));
    QVBoxLayout* signedIn = column(m_signedIn);
    auto* who = new QHBoxLayout;
    // The stretch factor of 1 lets the label take the spare width, which pushes the name and
    // address to the right edge.
    who->addWidget(new ThemeText(tr("Inloggad"), ThemeFont::system(13), Color::sText(), m_signedIn), 1);
    m_who = new ThemeText(QString(), ThemeFont::system(13), Color::sSecondary(), m_signedIn);
    m_who->setObjectName(QStringLiteral("signedInAs"));
    m_who->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    who->addWidget(m_who);
    signedIn->addLayout(who);
    m_signedInNotice = paragraph(QString(), Color::sSecondary(), m_signedIn);
    m_signedInNotice->setObjectName(QStringLiteral("signedInNotice"));
    signedIn->addWidget(m_signedInNotice);
    auto* signOut = new QPushButton(tr("Logga ut"), m_signedIn);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    connect(signOut, &QPushButton::clicked, this, [this] { detach(m_publishing.signOut(), this); });
    signedIn->addWidget(signOut, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_section->addRow(m_signedIn);

    layout->addWidget(m_section);
    layout->addStretch();
    // With margins of 20 on both sides, the section gets 560 - 40 = 520 pixels.
    setFixedWidth(560);

    CorvaneAccount& account = m_publishing.account();
    // Both signals are needed, because a notice can change while the state stays the same. The
    // explicit call that follows them shows the state the account already has when the pane opens.
    connect(&account, &CorvaneAccount::stateChanged, this, &CorvaneSettingsView::showState);
    connect(&account, &CorvaneAccount::lastNoticeChanged, this, &CorvaneSettingsView::showState);
    showState();
}

// An error has no face of its own: it shares the signed-out one, so the message stands beside the
// button for trying again.
CorvaneSettingsView::Face CorvaneSettingsView::face() const
{
    switch (m_publishing.account().state().kind()) {
    case Kind::SignedIn:
        return Face::SignedIn;
    case Kind::SigningIn:
        return Face::Waiting;
    case Kind::SignedOut:
    case Kind::Error:
        break;
    }
    return Face::SignedOut;
}

// The separator appears only between two known parts. With just an e-mail address the result is
// that address alone, and with neither part it is empty.
QString CorvaneSettingsView::signedInAs() const
{
    const CorvaneAccountState& state = m_publishing.account().state();
    QStringList known;
    if (state.name())
        known.append(*state.name());
    if (state.email())
        known.append(*state.email());
    return known.join(QStringLiteral(" · "));
}

void CorvaneSettingsView::showState()
{
    const CorvaneAccount& account = m_publishing.account();
    const Face shown = face();
    const QString notice = account.lastNoticeText();
    // The error line belongs to the error state alone; in any other state its text is cleared too,
    // so that an old message cannot linger.
    const bool error = account.state().kind() == Kind::Error;
    m_error->setText(error ? account.state().errorText() : QString());
    m_error->setVisible(error);
    // The notice goes to both the signed-out and the signed-in face, as it can concern either; the
    // face in view decides which copy is seen.
    m_signedOutNotice->setText(notice);
    m_signedOutNotice->setVisible(!notice.isEmpty());
    m_signedInNotice->setText(notice);
    m_signedInNotice->setVisible(!notice.isEmpty());
    m_who->setText(signedInAs());
    // Each face is one row of the section; the row's frame goes with it.
    m_signedOut->parentWidget()->setVisible(shown == Face::SignedOut);
    // Exactly one of the three comparisons holds, so one row is visible at a time.
    m_waiting->parentWidget()->setVisible(shown == Face::Waiting);
    m_signedIn->parentWidget()->setVisible(shown == Face::SignedIn);
}

} // namespace velmora
