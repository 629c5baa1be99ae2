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
#include "OpenFailure.h"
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
    };
    const Case cases[] = {
        {"a FIFO", fifo},
        {"a folder", directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs dialogs;
        FakeOwner owner;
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
        expectOpenFailure(dialogs.messages[0].text, c.path.substr(c.path.rfind('/') + 1),
                          "not a regular file");
        EXPECT_TRUE(dialogs.fileRequests.empty());
        EXPECT_EQ(slot.isLoaded(), 0) << "the bank held before is gone, as for any failed load";
        EXPECT_EQ(path.text(), c.path);
    }
}

} // namespace
} // namespace kv9::test

#endif // !defined(_WIN32)
