/*
 * Shows an alert as a message box without blocking the event loop, and turns the clicked button
 * into its index in the alert's list. The coroutine opens the box, sleeps until it finishes and
 * then answers from what the click handler noted.
 */
#include "app/updater/UpdateMessageBoxes.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <QCoro/QCoroSignal>

namespace velmora {

QCoro::Task<int> UpdateMessageBoxes::alert(UpdateAlert alert)
{
    QPointer<QMessageBox> box(new QMessageBox());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("Velmora"));
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.message);
    box->setInformativeText(alert.informative);
    // Release notes and server texts are never read as markup.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QList<QAbstractButton*> buttons;
    // The first button accepts and is made the default; the others reject. The desktop may arrange
    // buttons by role, so the answer is looked up in this list and not by place on screen.
    for (qsizetype i = 0; i < alert.buttons.size(); ++i)
        buttons.append(box->addButton(alert.buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (buttons.isEmpty())
        box->addButton(QMessageBox::Ok);
    else
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    QAbstractButton* chosen = nullptr;
    QObject::connect(
        box.data(), &QMessageBox::buttonClicked, box.data(), [&chosen](QAbstractButton* button) { chosen = button; });
    QMessageBox* shown = box.data();
    shown->open();
    co_await qCoro(shown, &QDialog::finished);
    // A box closed without a click gives -1. So does the fallback OK button, because it was not
    // added to the list and indexOf does not find it.
    co_return chosen ? int(buttons.indexOf(chosen)) : -1;
}

void UpdateMessageBoxes::openUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

} // namespace velmora
