#pragma once

#include "app/updater/UpdatePresenter.h"

namespace velmora {

// The updater's alerts as application-modal message boxes, every text plain; pages open in the
// desktop's browser.
class UpdateMessageBoxes final : public UpdatePresenter {
public:
    QCoro::Task<int> alert(UpdateAlert alert) override;
    void openUrl(const QUrl& url) override;
};

} // namespace velmora
