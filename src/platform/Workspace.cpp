#include "platform/Workspace.h"

#include <QCollator>

#include <algorithm>

namespace auralens {

QList<ApplicationInfo> otherApplications(Workspace& workspace, const QString& file) {
    const std::optional<ApplicationInfo> preferred = workspace.defaultApplication(file);
    QList<ApplicationInfo> others;
    for (const ApplicationInfo& app : workspace.applications(file)) {
        if (preferred && app.id == preferred->id) continue;
        if (app.id == Workspace::ownApplicationId()) continue;
        if (std::any_of(others.cbegin(), others.cend(),
                        [&](const ApplicationInfo& o) { return o.id == app.id; }))
            continue;
        others.append(app);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(others.begin(), others.end(), [&](const ApplicationInfo& a, const ApplicationInfo& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return others;
}

} // namespace auralens
