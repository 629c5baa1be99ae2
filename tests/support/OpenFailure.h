// Checks the message for a bank that could not be opened: the title, a line break, the file's
// name and a reason. The exact reason is checked where the system's wording is known (Linux);
// elsewhere (the suites also run under wine) any non-empty reason passes.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kv9::test {

inline void expectOpenFailure(const std::string& text, const std::string& fileName,
                              const std::string& linuxReason)
{
    const std::string head = "File Open Error\n" + fileName + ": ";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    EXPECT_GT(text.size(), head.size()) << "a reason follows the file's name";
    EXPECT_EQ(text.find('\n', head.size()), std::string::npos) << text;
#if defined(__linux__)
    EXPECT_EQ(text.substr(head.size()), linuxReason);
#else
    (void)linuxReason;
#endif
}

} // namespace kv9::test
