#include "shell/CommandLine.h"

#include <gtest/gtest.h>

using namespace auralens;
using namespace Qt::Literals::StringLiterals;

namespace {

struct ParseCase {
    const char* name;
    QStringList arguments;
    CommandLine::Action action;
    QStringList files;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandLineParseTest : public ::testing::TestWithParam<ParseCase> {};

const ParseCase parseCases[] = {
    {"nothing", {}, CommandLine::Action::reopen, {}},
    {"files", {u"a.mp3"_s, u"/m/b.flac"_s}, CommandLine::Action::open, {u"/work/a.mp3"_s, u"/m/b.flac"_s}},
    {"showSelection", {u"--show-selection"_s}, CommandLine::Action::showSelection, {}},
    // Never a file: an option the program does not know, even a single dash and a letter.
    {"unknownLong", {u"--frobnicate"_s}, CommandLine::Action::refuse, {}},
    {"unknownShort", {u"-x"_s, u"a.mp3"_s}, CommandLine::Action::refuse, {}},
    {"unknownAfterFile", {u"a.mp3"_s, u"--show-selction"_s}, CommandLine::Action::refuse, {}},
    {"showSelectionWithFiles", {u"--show-selection"_s, u"a.mp3"_s}, CommandLine::Action::refuse, {}},
    // After "--" a dash is a file name's first letter; a lone "-" is a name too.
    {"dashFiles",
     {u"--"_s, u"--show-selection"_s, u"-x.mp3"_s},
     CommandLine::Action::open,
     {u"/work/--show-selection"_s, u"/work/-x.mp3"_s}},
    {"loneDash", {u"-"_s}, CommandLine::Action::open, {u"/work/-"_s}},
    {"help", {u"--help"_s, u"--frobnicate"_s}, CommandLine::Action::help, {}},
};

} // namespace

TEST_P(CommandLineParseTest, ReadsTheArguments) {
    const ParseCase& c = GetParam();
    const CommandLine command = CommandLine::parse(c.arguments, u"/work"_s);
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.files, c.files);
    EXPECT_EQ(command.error.isEmpty(), c.action != CommandLine::Action::refuse) << qPrintable(command.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineParseTest, ::testing::ValuesIn(parseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CommandLineTest, TheRefusalNamesTheOption) {
    EXPECT_EQ(CommandLine::parse({u"--frobnicate"_s}, u"/"_s).error,
              u"unknown option '--frobnicate' (see auralens --help)"_s);
}

// Natively on Wayland, on X11 where the session is X11, and never against the user's own choice.
TEST(CommandLineTest, ThePlatformFollowsTheSession) {
    struct Case {
        QStringList variables;
        QByteArray platform;
    };
    const Case cases[] = {
        {{u"DISPLAY=:0"_s}, "xcb"},
        {{u"DISPLAY=:0"_s, u"XDG_SESSION_TYPE=x11"_s}, "xcb"},
        {{u"WAYLAND_DISPLAY=wayland-0"_s}, "wayland;xcb"},
        // XWayland's DISPLAY beside the compositor's socket: still a Wayland session.
        {{u"WAYLAND_DISPLAY=wayland-0"_s, u"DISPLAY=:1"_s, u"XDG_SESSION_TYPE=wayland"_s}, "wayland;xcb"},
        {{u"WAYLAND_DISPLAY=wayland-0"_s, u"DISPLAY=:1"_s}, "wayland;xcb"},
        // A nested compositor in an X11 session: the session is X11.
        {{u"WAYLAND_DISPLAY=wayland-1"_s, u"DISPLAY=:0"_s, u"XDG_SESSION_TYPE=x11"_s}, "xcb"},
        {{u"DISPLAY=:0"_s, u"QT_QPA_PLATFORM=offscreen"_s}, ""},
        {{u"WAYLAND_DISPLAY=wayland-0"_s, u"QT_QPA_PLATFORM=xcb"_s}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        for (const QString& variable : c.variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        EXPECT_EQ(CommandLine::platformFor(environment), c.platform) << qPrintable(c.variables.join(u' '));
    }
}
