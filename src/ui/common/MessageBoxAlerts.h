#pragma once

#include "platform/AlertPresenter.h"

namespace auralens::ui {

// Modal alerts as message boxes: the first button is the default, the others reject; a suppression
// title adds a check box below the text.
class MessageBoxAlerts : public AlertPresenter {
public:
    int run(const Alert& alert) override;
    Answer runWithSuppression(const Alert& alert) override;

private:
    Answer exec(const Alert& alert);
};

} // namespace auralens::ui
