#pragma once

#include "app/updater/UpdatePresenter.h"

#include <QList>

#include <deque>

namespace velmora::test {

// Keeps every alert and opened page of the updater, and answers each alert with the next of the
// given choices (-1, closed without a choice, when none is left).
class RecordingUpdatePresenter final : public UpdatePresenter {
public:
    QCoro::Task<int> alert(UpdateAlert alert) override
    {
        alerts.append(alert);
        int choice = -1;
        if (!choices.empty()) {
            choice = choices.front();
            choices.pop_front();
        }
        co_return choice;
    }
    void openUrl(const QUrl& url) override { opened.append(url); }

    QList<UpdateAlert> alerts;
    QList<QUrl> opened;
    std::deque<int> choices;
};

} // namespace velmora::test
