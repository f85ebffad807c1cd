/*
 * Asks a yes/no question on screen and delivers the answer through a coroutine. The caller awaits
 * askToConnect(), which shows an application-modal message box, suspends until the box reports
 * that it has finished, and then returns what the click handler recorded.
 */
#include "app/ai/ConnectionApprovalBox.h"

#include <QMessageBox>
#include <QPushButton>

#include <memory>

#include <QCoro/QCoroSignal>

namespace velmora {

ConnectionApprovalBox::ConnectionApprovalBox(QObject* parent)
    : QObject(parent)
{
}

QCoro::Task<bool> ConnectionApprovalBox::askToConnect()
{
    const std::unique_ptr<QMessageBox> box = std::make_unique<QMessageBox>();
    box->setIcon(QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Velmora"));
    box->setText(tr("Låta AI arbeta med dina föredrag?"));
    box->setInformativeText(tr("En AI-assistent på den här datorn vill ansluta till Velmora. Den kan läsa och ändra "
                               "dina föredrag och skapa filmer. Publicering och radering kräver alltid ditt "
                               "godkännande."));
    QPushButton* allow = box->addButton(tr("Tillåt"), QMessageBox::AcceptRole);
    // Also what Escape and closing the window answer.
    box->addButton(tr("Neka"), QMessageBox::RejectRole);
    box->setDefaultButton(allow);
    box->setWindowModality(Qt::ApplicationModal);
    // Starts out false, so a box that finishes without a click on `allow` counts as a refusal.
    auto allowed = std::make_shared<bool>(false);
    connect(box.get(), &QMessageBox::buttonClicked, box.get(),
        [allowed, allow](QAbstractButton* clicked) { *allowed = clicked == allow; });
    // To the front, even while another application is active.
    box->open();
    box->raise();
    box->activateWindow();
    // open() does not block, so the event loop keeps running while the coroutine is suspended; the
    // box belongs to the coroutine's frame and therefore outlives the wait.
    auto finished = qCoro(box.get(), &QDialog::finished);
    co_await std::move(finished);
    co_return *allowed;
}

} // namespace velmora
