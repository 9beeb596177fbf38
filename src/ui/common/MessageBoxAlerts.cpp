#include "MessageBoxAlerts.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace auralens::ui {

int MessageBoxAlerts::run(const Alert& alert) {
    Alert plain = alert;
    plain.suppressionButtonTitle.clear();
    return exec(plain).button;
}

AlertPresenter::Answer MessageBoxAlerts::runWithSuppression(const Alert& alert) {
    return exec(alert);
}

AlertPresenter::Answer MessageBoxAlerts::exec(const Alert& alert) {
    QMessageBox box;
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < alert.buttons.size(); ++i) {
        QPushButton* button =
            box.addButton(alert.buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0) box.setDefaultButton(button);
        buttons.append(button);
    }
    if (!alert.suppressionButtonTitle.isEmpty())
        box.setCheckBox(new QCheckBox(alert.suppressionButtonTitle, &box));
    box.exec();
    return {int(buttons.indexOf(box.clickedButton())), box.checkBox() && box.checkBox()->isChecked()};
}

} // namespace auralens::ui
