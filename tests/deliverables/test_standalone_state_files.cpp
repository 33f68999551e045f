// The standalone application's "Save current state..." and "Load a saved state..." with the
// desktop's file dialog: a stand-in for zenity on the program's path answers the path a user would
// have named in the dialog (the dialog's own typing and clicking are zenity's), and records how it
// was asked. The file saved and the file loaded are the ones named, a new state is offered under a
// file name, and a file larger than any state, or one that is no file at all, is refused with
// JUCE's message while the sound stays and the program stays small and answers.
#include "SavedState.h"
#include "StandaloneWindow.h"
#include "TestSupport.h"

#include <PageLayout.h>
#include <StandaloneApp.h>
#include <XScreen.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace deliverables;

namespace
{
constexpr const char* standIn = R"(#!/bin/sh
# Stands in for zenity: records how it was asked and answers the next prepared path.
{ printf 'cwd=%s\n' "$PWD"; for a in "$@"; do printf '%s\n' "$a"; done; printf '\n'; } >> "$HOME/zenity-calls"
answer=$(head -n 1 "$HOME/zenity-answers")
sed -i 1d "$HOME/zenity-answers"
[ -n "$answer" ] || exit 1
printf '%s\n' "$answer"
)";

// The War Drum preset chosen (the page restores its choice from "sel").
juce::String warDrumSnapshot()
{
    return R"({"cfg":{"body":"war","skin":"goat","surface":"oak","beater":"stick","size":28},)"
           R"("params":{"room":0.25},"sel":{"user":false,"i":5},"edited":false,"name":"War Drum"})";
}

struct DialogSession
{
    DialogSession (const std::optional<juce::MemoryBlock>& storedState)
    {
        app.writeSettings (storedState);
        const auto bin = app.home().getChildFile ("bin");
        bin.createDirectory();
        bin.getChildFile ("zenity").replaceWithText (standIn, false, false, "\n");
        bin.getChildFile ("zenity").setExecutePermission (true);
        app.setEnvironment ("PATH",
                            bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));
    }

    ~DialogSession()
    {
        if (app.isRunning())
            app.end (SIGINT, 30000);
    }

    // Chooses the menu item with the path the dialog will answer, and gives the dialog's call:
    // "cwd=" and its folder, then its arguments, one a line.
    juce::StringArray choose (OptionsItem item, const juce::File& answer)
    {
        app.home()
            .getChildFile ("zenity-answers")
            .replaceWithText (answer.getFullPathName() + "\n", false, false, "\n");
        const int before = calls().size();
        chooseFromOptionsMenu (screen, *view, item);
        waitUntil ([&] { return calls().size() > before; }, 20000, 50);
        return juce::StringArray::fromLines (calls()[before]);
    }

    // Every call of the dialog, one text each.
    juce::StringArray calls() const
    {
        juce::StringArray list;
        list.addTokens (app.home().getChildFile ("zenity-calls").loadFileAsString().replace ("\n\n", "\x01"), "\x01",
                        {});
        list.removeEmptyStrings();
        return list;
    }

    bool showsWarDrum() const { return page::warDrumPresetSelected (screen.grab (view->screenBounds)); }

    juce::var savedSnapshot() const
    {
        if (auto data = app.savedStateBlob())
            if (auto blob = readBlob (*data))
                return juce::JSON::parse (blob->text);
        return {};
    }

    StandaloneApp app { "rumbard-standalone-files" };
    XScreen screen;
    std::optional<XScreen::Found> view;
};

juce::var snapshotOfFile (const juce::File& file)
{
    juce::MemoryBlock data;
    if (file.loadFileAsData (data))
        if (auto blob = readBlob (data))
            return juce::JSON::parse (blob->text);
    return {};
}

std::int64_t peakMemoryKiB (int pid)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("VmHWM:", false, false).trim().getLargeIntValue();
}
} // namespace

TEST (StandaloneStateFiles, SavesAndLoadsTheFilesNamed)
{
    DialogSession s (std::nullopt);
    ASSERT_TRUE (startAndWaitForPage (s.app, s.screen, s.view, "with a file dialog"));

    // Saved to a new file in a folder of the user's, under a name with a space and an accent.
    const auto folder = s.app.home().getChildFile ("My states");
    folder.createDirectory();
    const auto saved = folder.getChildFile (juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9 drum.state"));
    const auto saveCall = s.choose (OptionsItem::saveState, saved);
    ASSERT_FALSE (saveCall.isEmpty()) << "the dialog was never asked\n" << s.app.log();
    const auto text = [] (const juce::StringArray& call) { return call.joinIntoString ("\n"); };
    EXPECT_TRUE (saveCall.contains ("--save")) << text (saveCall);
    // No documents folder in the scratch home: a file name in the home folder, never a folder's.
    EXPECT_TRUE (saveCall.contains ("--filename=Rumbard Drums.state")) << text (saveCall);
    EXPECT_EQ (saveCall[0], "cwd=" + s.app.home().getFullPathName());
    ASSERT_TRUE (waitUntil ([&] { return saved.existsAsFile(); }, 20000, 50)) << s.app.log();
    EXPECT_EQ (snapshotOfFile (saved)["cfg"]["body"].toString(), "great") << saved.loadFileAsString();

    // Loaded from another file: the page opens on its War Drum; the dialog started at the last file.
    const auto war = s.app.home().getChildFile ("other folder/war.state");
    war.getParentDirectory().createDirectory();
    const auto blob = makeBlob (warDrumSnapshot(), true);
    ASSERT_TRUE (war.replaceWithData (blob.getData(), blob.getSize()));
    const auto loadCall = s.choose (OptionsItem::loadState, war);
    EXPECT_FALSE (loadCall.contains ("--save")) << text (loadCall);
    EXPECT_TRUE (loadCall.contains ("--filename=" + saved.getFileName())) << text (loadCall);
    EXPECT_EQ (loadCall[0], "cwd=" + folder.getFullPathName());
    EXPECT_TRUE (waitUntil ([&] { return s.showsWarDrum(); }, 30000, 100))
        << "the page did not open on the loaded file's sound";

    ::kill (s.app.processId(), SIGINT);
    ASSERT_EQ (s.app.waitForExit (60000), std::optional<int> (0)) << s.app.log();
    EXPECT_EQ (s.savedSnapshot()["cfg"]["body"].toString(), "war");
}

// What a user may name that is no state at all: each is refused at once with JUCE's message for
// a file it cannot read.
struct Unreadable
{
    const char* label;
    std::function<juce::File (const juce::File& home)> make;
};

void PrintTo (const Unreadable& u, std::ostream* os)
{
    *os << u.label;
}

class StandaloneUnreadableState : public ::testing::TestWithParam<Unreadable>
{};

TEST_P (StandaloneUnreadableState, IsRefusedAndTheSoundStays)
{
    DialogSession s (makeBlob (warDrumSnapshot(), true));
    ASSERT_TRUE (startAndWaitForPage (s.app, s.screen, s.view, "with a file dialog"));
    ASSERT_TRUE (waitUntil ([&] { return s.showsWarDrum(); }, 30000, 100));
    const auto file = GetParam().make (s.app.home());

    const double asked = nowMs();
    ASSERT_FALSE (s.choose (OptionsItem::loadState, file).isEmpty()) << s.app.log();
    const auto refused = [&] { return s.screen.findWindowNamed ("Error whilst loading").has_value(); };
    EXPECT_TRUE (waitUntil (refused, 20000, 50)) << "no message\n" << s.screen.describeWindows() << s.app.log();
    reportFigure (juce::String ("standalone load of ") + GetParam().label + " to its refusal", nowMs() - asked, "ms");
    const auto peakKiB = peakMemoryKiB (s.app.processId());
    reportFigure ("standalone peak memory after it", (double) peakKiB / 1024.0, "MiB");
    EXPECT_LT (peakKiB, 700 * 1024) << "the file was read";

    // The window still answers and the sound is the one it had.
    EXPECT_TRUE (s.showsWarDrum());
    ::kill (s.app.processId(), SIGINT);
    ASSERT_EQ (s.app.waitForExit (60000), std::optional<int> (0)) << s.app.log();
    EXPECT_EQ (s.savedSnapshot()["cfg"]["body"].toString(), "war");
}

INSTANTIATE_TEST_SUITE_P (
    Files, StandaloneUnreadableState,
    ::testing::Values (
        // A gibibyte that starts as a state does (sparse: it takes no room on the disk).
        Unreadable { "a 1 GiB file with the state's magic",
                     [] (const juce::File& home)
                     {
                         const auto f = home.getChildFile ("huge.state");
                         const auto head = makeBlob ("{\"cfg\":{\"body\":\"frame\"},\"x\":\"", false);
                         f.replaceWithData (head.getData(), head.getSize() - 2);
                         [[maybe_unused]] const int rc = truncate (f.getFullPathName().toRawUTF8(), 1ll << 30);
                         return f;
                     } },
        Unreadable { "an endless device", [] (const juce::File&) { return juce::File ("/dev/zero"); } },
        Unreadable { "a named pipe no one writes",
                     [] (const juce::File& home)
                     {
                         const auto f = home.getChildFile ("pipe.state");
                         mkfifo (f.getFullPathName().toRawUTF8(), 0600);
                         return f;
                     } }),
    [] (const ::testing::TestParamInfo<Unreadable>& info) {
        return std::string (info.index == 0 ? "HugeFile" : info.index == 1 ? "EndlessDevice" : "NamedPipe");
    });
