#include "TagWriteAlert.h"

#include "support/Localizer.h"

#include <QFileInfo>

namespace auralens {

TagWriteAlert TagWriteAlert::forResult(TagWriteResult result, const QString& file,
                                       const Localizer& localizer) {
    const QString name = QFileInfo(file).fileName();
    TagWriteAlert alert;
    alert.messageText = localizer.text(L10N("Couldn't save the tag"));
    switch (result) {
    case TagWriteWouldLoseData:
        alert.informativeText =
            localizer.text(
                L10N("Saving would have lost other tags or pictures in \"",
                     "Alert text before a file name; the file name and the text after it follow")) +
            name +
            localizer.text(L10N("\", so the file was left as it was.",
                                "Alert text after the file name; it follows 'Saving would have lost other "
                                "tags or pictures in'"));
        break;
    case TagWriteReadOnly:
    case TagWriteBusy: {
        const QString after =
            result == TagWriteReadOnly
                ? localizer.text(L10N("\" is locked, or you don't have permission to change it.",
                                      "Alert text after the file name: the file cannot be written"))
                : localizer.text(
                      L10N("\" is busy: another write to it is still running. Try again in a moment.",
                           "Alert text after the file name: another write holds the file"));
        alert.informativeText =
            localizer.text(
                L10N("\"", "Opening quotation mark before a file name in the alert about a locked file")) +
            name + after;
        break;
    }
    default:
        alert.informativeText =
            localizer.text(
                L10N("Auralens can't write tags to \"",
                     "Alert text before a file name; the file name and a closing quotation mark follow")) +
            name +
            localizer.text(
                L10N("\".", "Closing quotation mark and full stop after the file name in the alert"));
        break;
    }
    return alert;
}

} // namespace auralens
