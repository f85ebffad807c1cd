// ctest-labels: ai-approval
#include "app/ai/PendingAIActionCard.h"

#include "app/ai/ApprovalFixture.h"

#include "support/QtPrinters.h"
#include "support/ThemeGrab.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Tests the card that asks the user to approve or cancel a waiting AI action. A test calls ask to
// put a request in waiting, the card shows what ai->pending() holds, and a click on one of its
// buttons either drops the action or runs it. What ran is then read from `ran` and
// lastApprovedResult(). The card animates, so tests that measure it at rest call settled() first.
const QString longDetail = QStringLiteral(
    "Din AI vill publicera filmen ”Om hösten” som en ny utkastlektion i kursen Skrivande för nybörjare. Tagningen "
    "från i morse används, med bilderna som de ser ut nu, kapitel och undertexter. Inget publiceras innan du "
    "godkänner, och lektionen förblir ett utkast tills du själv gör den synlig för deltagarna.");

// A window's content with the card laid over it.
class PendingAIActionCardTest : public ::testing::Test, protected ApprovalFixture {
protected:
    PendingAIActionCardTest()
    {
        host.resize(900, 420);
        host.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&host);
        for (int i = 0; i < 8; ++i)
            layout->addWidget(
                new QLabel(QStringLiteral("Bild %1 \u2014 innehållet som kortet ligger över").arg(i + 1), &host));
        // The exposure result is discarded, so a platform that never exposes the window delays the
        // tests without failing them.
        host.show();
        (void)QTest::qWaitForWindowExposed(&host);
    }

    // Puts an action in waiting, as a tool call without approval does.
    void ask(const QString& title, const QString& detail = QStringLiteral("Din AI vill radera föredraget."))
    {
        // The same text goes in twice, so the title shown on the card is also the entry expected
        // in `ran` once the action runs.
        ActionApproval::Request r = request(title, title);
        r.appDetail = detail;
        confirm(std::move(r));
    }

    bool settled()
    {
        // qWaitFor keeps the event loop turning so the animation can advance, and returns false if
        // it times out.
        return QTest::qWaitFor([this] { return !card.isAnimating(); });
    }

    // Must stay declared before the card: the card takes it by reference and lives inside it, and
    // reverse destruction removes the card before its parent widget goes.
    QWidget host;
    PendingAIActionCard card { *ai, host };
};

} // namespace

TEST_F(PendingAIActionCardTest, ShowsTheNewestWaitingActionBelowTheTopEdge)
{
    EXPECT_TRUE(card.isHidden()) << "nothing waits";
    ask(QStringLiteral("Radera föredraget \"Om våren\""));
    EXPECT_FALSE(card.isHidden());
    EXPECT_EQ(card.shownAction(), std::optional<QUuid>(ai->pending()->id));
    EXPECT_EQ(card.title(), QStringLiteral("Radera föredraget \"Om våren\""));

    // A newer action takes the card's place.
    ask(QStringLiteral("Publicera \"Om hösten\""), longDetail);
    EXPECT_EQ(card.shownAction(), std::optional<QUuid>(ai->pending()->id));
    EXPECT_EQ(card.title(), QStringLiteral("Publicera \"Om hösten\""));
    EXPECT_EQ(card.detail(), longDetail);
    ASSERT_TRUE(settled());
    // The panel's position is relative to the card, so it is mapped to host coordinates before
    // comparing.
    EXPECT_EQ(card.mapTo(&host, card.panel()->pos()).y(), PendingAIActionCard::inset);
    // QRect::center rounds down: the 900 wide host spans 0 to 899, which gives 449.
    EXPECT_EQ(card.geometry().center().x(), host.rect().center().x());

    const QString folder = QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/ai");
    QDir().mkpath(folder);
    EXPECT_TRUE(grabImage(host).save(folder + QStringLiteral("/pending-action-card.png")));
    host.setPalette(darkPalette());
    EXPECT_TRUE(grabImage(host).save(folder + QStringLiteral("/pending-action-card-dark.png")));
}

TEST_F(PendingAIActionCardTest, IsAtMost640WideAndGrowsInHeightForALongDetail)
{
    ask(QStringLiteral("Kort"), QStringLiteral("En rad."));
    ASSERT_TRUE(settled());
    const QSize shortCard = card.panel()->size();
    EXPECT_EQ(shortCard.width(), PendingAIActionCard::widest);

    ask(QStringLiteral("Lång"), longDetail);
    ASSERT_TRUE(settled());
    EXPECT_EQ(card.panel()->width(), PendingAIActionCard::widest);
    EXPECT_GT(card.panel()->height(), shortCard.height() + 30) << "the detail wraps over several lines";

    // A narrow window gives a narrower, taller card.
    host.resize(520, 420);
    // No event loop runs between the resize and these checks, so the card has to lay itself out
    // again while the resize is handled.
    EXPECT_LT(card.panel()->width(), 520);
    EXPECT_GT(card.panel()->width(), 400);
    EXPECT_GT(card.panel()->height(), shortCard.height() + 60);
    // The card's own rectangle may pass the host's edge by a few pixels; only the panel has to be
    // narrower than the window.
    EXPECT_LE(card.geometry().right(), host.width() + 14);
}

TEST_F(PendingAIActionCardTest, CancelDropsTheActionUnrun)
{
    ask(QStringLiteral("Radera"));
    ASSERT_TRUE(settled());
    QTest::mouseClick(card.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(ai->pending());
    EXPECT_EQ(card.shownAction(), std::nullopt) << "the card leaves at once";
    EXPECT_FALSE(card.cancelButton()->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([this] { return card.isHidden(); }));
    // Checked after the wait for hiding, so an action started late would show up here too.
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(ai->lastApprovedResult(), std::nullopt);
}

TEST_F(PendingAIActionCardTest, ApproveRunsOnlyTheNewestAction)
{
    ask(QStringLiteral("Först"));
    ask(QStringLiteral("Sist"));
    QTest::mouseClick(card.approveButton(), Qt::LeftButton);
    EXPECT_EQ(card.shownAction(), std::nullopt);
    // Nothing waits although two actions were asked for: a newer request replaces the older one
    // instead of queueing in front of it.
    EXPECT_FALSE(ai->pending());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !ran.isEmpty(); }));
    // Comparing the whole list also proves that the first action never ran.
    EXPECT_EQ(ran, QStringList { QStringLiteral("Sist") });
    EXPECT_EQ(ai->lastApprovedResult(), std::optional<QString>(QStringLiteral("done")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return card.isHidden(); }));

    // Another request brings the card back.
    ask(QStringLiteral("Igen"));
    EXPECT_FALSE(card.isHidden());
    EXPECT_TRUE(card.approveButton()->isEnabled());
}
