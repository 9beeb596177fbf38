#pragma once

#include <QString>
#include <QStringList>

namespace auralens {

// A modal alert: a message, an informative text and its buttons, the first being the default.
struct Alert {
    QString messageText;
    QString informativeText;
    QStringList buttons;
    // A check box below the buttons ("Do not show this message again"); none when empty.
    QString suppressionButtonTitle = {};
};

// Runs alerts for the logic that must ask or tell the user something. An implementation runs the
// application's alert sequence around the alert: note the frontmost application, suspend the panel's
// hot keys, bring this application to the front, run the alert modally, resume the hot keys and
// re-activate the noted application.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // The index of the button chosen, or -1 when the alert was dismissed without one.
    virtual int run(const Alert& alert) = 0;

    // The button chosen (-1 when dismissed) and whether the suppression check box was ticked. A
    // presenter that shows no check box answers through run().
    struct Answer {
        int button = -1;
        bool suppressed = false;
    };
    virtual Answer runWithSuppression(const Alert& alert) { return {run(alert), false}; }
};

} // namespace auralens
