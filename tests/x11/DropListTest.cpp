// The list a file manager hands over when files are dropped on the editor ("text/uri-list"):
// the local files' paths, decoded, and nothing else.
#include <gtest/gtest.h>

// Xlib's macros (None, Bool) clash with GoogleTest: Xlib after it.
#include "gui/x11/X11Drop.h"

#include <string>
#include <vector>

namespace {

using kv9::gui::x11::DropTarget;
using Paths = std::vector<std::string>;

TEST(DropList, LocalFilesBecomeDecodedPathsAndEverythingElseIsLeftOut)
{
    struct Case {
        std::string list;
        Paths paths;
    } cases[] = {
        {"file:///home/me/My%20Bank.sf2\r\n", {"/home/me/My Bank.sf2"}},
        {"file://localhost/banks/a.sf2", {"/banks/a.sf2"}},
        {"# a comment\r\nfile:///a.sf2\r\nfile:///b.txt\r\n", {"/a.sf2", "/b.txt"}},
        {"file:///caf%C3%A9.sf2\n", {"/caf\xc3\xa9.sf2"}},
        {"file://other-machine/a.sf2\r\n", {}},
        {"http://example.org/a.sf2\r\nsmb://server/a.sf2\r\n", {}},
        {"file:///a%00.sf2\r\n", {}}, // no zero byte inside a path
        {"file:///100%.sf2\r\nfile:///x%4", {"/100%.sf2", "/x%4"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DropTarget::pathsOfUriList(c.list), c.paths) << c.list;
}

} // namespace
