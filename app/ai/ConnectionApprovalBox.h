#pragma once

#include "app/ai/ConnectionApprover.h"

#include <QObject>

namespace velmora {

// The question as a modal alert brought to the front: "Tillåt" (the default) or "Neka".
class ConnectionApprovalBox final : public QObject, public ConnectionApprover {
    Q_OBJECT
public:
    explicit ConnectionApprovalBox(QObject* parent = nullptr);

    QCoro::Task<bool> askToConnect() override;
};

} // namespace velmora
