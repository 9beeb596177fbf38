#include "platform/PushedFileManagerSelection.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace auralens;
using Snapshot = FileManagerSelection::Snapshot;
using Failure = FileManagerSelection::Failure;

namespace {

// The reader over the accessibility bus, answering at once with what the test sets.
class Reader : public FileManagerSelection {
public:
    void read(const Window&, Completion done) override { done(answer); }
    void follow(const std::optional<Window>& window) override { followed = window; }
    Snapshot answer;
    std::optional<Window> followed;
};

Snapshot snapshot(QStringList paths, int selected, std::optional<Failure> failure = std::nullopt) {
    Snapshot s;
    s.paths = std::move(paths);
    s.selectedCount = selected;
    s.failure = failure;
    return s;
}

const QString a = QStringLiteral("/m/a.mp3"), b = QStringLiteral("/m/b.mp3"), c = QStringLiteral("/m/c.mp3");

} // namespace

TEST(PushedFileManagerSelectionTest, APushStandsInWhereTheReaderSeesLess) {
    struct Case {
        const char* what;
        Snapshot read;
        std::optional<QStringList> pushed;
        QStringList expected;
        bool failed;
    };
    const Case cases[] = {
        {"no push", snapshot({a}, 3), std::nullopt, {a}, false},
        {"cut short and the push agrees", snapshot({b}, 3), QStringList{a, b, c}, {a, b, c}, false},
        {"cut short, but the push has another count", snapshot({b}, 4), QStringList{a, b, c}, {b}, false},
        {"cut short, but the push lacks a path the reader saw",
         snapshot({b, QStringLiteral("/x")}, 3),
         QStringList{a, b, c},
         {b, QStringLiteral("/x")},
         false},
        {"complete answers of the reader win", snapshot({a, b}, 2), QStringList{a, b}, {a, b}, false},
        {"a complete-looking answer, the push has more in its folder",
         snapshot({a}, 1),
         QStringList{a, b},
         {a, b},
         false},
        {"a complete answer, the push has more in another folder",
         snapshot({a}, 1),
         QStringList{a, QStringLiteral("/n/b.mp3")},
         {a},
         false},
        {"a complete answer, the push lacks what the reader saw",
         snapshot({a, b}, 2),
         QStringList{a, c},
         {a, b},
         false},
        {"no accessibility bus", snapshot({}, 0, Failure::notAuthorized), QStringList{a, b}, {a, b}, false},
        {"the reader found no view", snapshot({}, 0, Failure::nothingSelected), QStringList{c}, {c}, false},
        {"neither has anything", snapshot({}, 0, Failure::nothingSelected), QStringList{}, {}, true},
    };
    for (const Case& t : cases) {
        const Snapshot result = PushedFileManagerSelection::combine(t.read, t.pushed);
        EXPECT_EQ(result.paths, t.expected) << t.what;
        EXPECT_FALSE(result.truncated() && t.pushed && result.paths == *t.pushed) << t.what;
        EXPECT_EQ(result.failure.has_value(), t.failed) << t.what;
    }
}

TEST(PushedFileManagerSelectionTest, PushesCountForTheirProcessAndWakeTheFollower) {
    Reader reader;
    PushedFileManagerSelection selection(reader);
    QSignalSpy changed(&selection, &FileManagerSelection::selectionChanged);
    reader.answer = snapshot({b}, 3);
    const FileManagerSelection::Window nautilus{7, 1234, QStringLiteral("org.gnome.Nautilus"), {}};

    selection.push(999, {a, b, c}); // another process: not this window's selection
    QStringList got;
    selection.read(nautilus, [&](const Snapshot& s) { got = s.paths; });
    EXPECT_EQ(got, QStringList{b});

    selection.follow(nautilus);
    EXPECT_EQ(reader.followed->pid, 1234);
    selection.push(999, {a});
    EXPECT_TRUE(changed.isEmpty());
    selection.push(1234, {a, b, c});
    EXPECT_EQ(changed.size(), 1);
    selection.read(nautilus, [&](const Snapshot& s) { got = s.paths; });
    EXPECT_EQ(got, (QStringList{a, b, c}));

    // The reader's own change events pass through; an unfollowed window's pushes wake nobody.
    Q_EMIT reader.selectionChanged();
    EXPECT_EQ(changed.size(), 2);
    selection.follow(std::nullopt);
    selection.push(1234, {a});
    EXPECT_EQ(changed.size(), 2);

    // Pushes of many processes do not pile up: the oldest are forgotten.
    for (qint64 pid = 2000; pid < 2000 + PushedFileManagerSelection::maximumProcesses; ++pid)
        selection.push(pid, {c});
    selection.read(nautilus, [&](const Snapshot& s) { got = s.paths; });
    EXPECT_EQ(got, QStringList{b});
}
