// A bank path that names something other than a regular file (a FIFO, a folder): the file slot
// refuses it at once as a file it could not open, tells the user so, and never hangs the thread
// that restores the state.
#include "FileSlotFakes.h"

// POSIX only: FIFOs of POSIX; the Win32 file input has tests of its own.
#if !defined(_WIN32)

#include <chrono>
#include <filesystem>
#include <string>

#include "BlockingGuard.h"
#include "SoundFontBuilder.h"

namespace kv9::test {
namespace {

using namespace std::chrono_literals;

TEST(FileSlot, APathThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    TempFolder folder;
    const std::string fifo = folder.path("pipe.sf2");
    ASSERT_TRUE(makeFifo(fifo));
    const std::string directory = folder.path("folder.sf2");
    std::filesystem::create_directories(directory);
    const std::string previous = folder.path("previous.sf2");
    ASSERT_TRUE(SoundFontBuilder::sineBank().writeFile(previous));

    struct Case {
        const char* what;
        std::string path;
        bool restoring;
        std::size_t dialogs; // the locate dialog, offered during a restore (cancelled here)
    };
    const Case cases[] = {
        {"a FIFO", fifo, false, 0},
        {"a FIFO named by a restored state", fifo, true, 1},
        {"a folder", directory, false, 0},
        {"a folder named by a restored state", directory, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs dialogs;
        FakeOwner owner;
        owner.restoring = c.restoring;
        SoundFontFileSlot slot;
        slot.setOwner(&owner);
        PathBuffer held(previous);
        ASSERT_EQ(slot.open(held.data()), 0);

        PathBuffer path(c.path);
        int result = -100;
        EXPECT_TRUE(returnsWithin(
            5000ms, [&] { result = slot.open(path.data()); }, [&] { releaseFifoReader(c.path); }))
            << "the load waited on the path";
        EXPECT_EQ(result, 1);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, "File Open Error");
        EXPECT_EQ(dialogs.fileRequests.size(), c.dialogs);
        EXPECT_EQ(slot.isLoaded(), 0) << "the bank held before is gone, as for any failed load";
        EXPECT_EQ(path.text(), c.path);
    }
}

} // namespace
} // namespace kv9::test

#endif // !defined(_WIN32)
