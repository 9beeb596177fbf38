#pragma once

#include "shell/AppDelegate.h"
#include "ui/panel/InfoPanel.h"

namespace auralens {

// The floating panel as the delegate sees it.
class InfoPanelHost : public PanelHost {
public:
    explicit InfoPanelHost(ui::InfoPanel& panel) : panel_(panel) {}
    FileInfoModel& model() override { return panel_.model(); }
    void show(const QString& path) override { panel_.show(path); }
    void updateTitle(const QString& path) override { panel_.updateTitle(path); }
    void orderOut() override { panel_.orderOut(); }
    bool isShownOnScreen() const override { return panel_.isShownOnScreen(); }
    bool isRunningDialog() const override { return panel_.isRunningDialog(); }

private:
    ui::InfoPanel& panel_;
};

} // namespace auralens
