#pragma once

#include "platform/AlertPresenter.h"

#include <QList>

namespace auralens::test {

// Records every alert and answers with a chosen button.
class FakeAlertPresenter : public AlertPresenter {
public:
    int run(const Alert& alert) override {
        alerts.append(alert);
        return answer;
    }

    QList<Alert> alerts;
    int answer = 0;
};

} // namespace auralens::test
