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

    Answer runWithSuppression(const Alert& alert) override { return {run(alert), suppress}; }

    QList<Alert> alerts;
    int answer = 0;
    bool suppress = false; // the suppression check box ticked
};

} // namespace auralens::test
