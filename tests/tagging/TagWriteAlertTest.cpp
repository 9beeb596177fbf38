#include "tagging/TagWriteAlert.h"
#include "support/Localizer.h"

#include <gtest/gtest.h>

namespace auralens {
namespace {

TEST(TagWriteAlert, NamesTheFileAndTheReason) {
    struct Case {
        TagWriteResult result;
        const char* text;
    };
    for (const Case& c : {
             Case{TagWriteWouldLoseData, "Saving would have lost other tags or pictures in \"Song 1.mp3\", "
                                         "so the file was left as it was."},
             Case{TagWriteReadOnly, "\"Song 1.mp3\" is locked, or you don't have permission to change it."},
             Case{TagWriteCannotOpen, "Auralens can't write tags to \"Song 1.mp3\"."},
             Case{TagWriteFailed, "Auralens can't write tags to \"Song 1.mp3\"."},
             Case{TagWriteBusy,
                  "\"Song 1.mp3\" is busy: another write to it is still running. Try again in a moment."},
         }) {
        const auto alert =
            TagWriteAlert::forResult(c.result, QStringLiteral("/music/a/Song 1.mp3"), Localizer::english());
        EXPECT_EQ(alert.messageText, QStringLiteral("Couldn't save the tag"));
        EXPECT_EQ(alert.informativeText.toStdString(), std::string(c.text));
    }
}

} // namespace
} // namespace auralens
