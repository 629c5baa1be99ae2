// Every test process gets a scratch folder of its own. ctest runs each case as a process of its
// own, several at once, and the cases of one binary share the TEST_TMPDIR their binary is given;
// fixtures write banks under fixed names there, so two cases running together would overwrite
// each other's files. Before any test runs, TEST_TMPDIR is pointed at a folder named after this
// process inside it; the folder is removed when the process ends. The Windows builds run each
// binary as one test process under wine, so there the binary's own folder serves as it is.
#if !defined(_WIN32)
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

class ProcessScratch {
public:
    ProcessScratch()
    {
        const char* shared = std::getenv("TEST_TMPDIR");
        if (shared == nullptr || shared[0] == '\0') return;
        std::filesystem::path own =
            std::filesystem::path(shared) / ("process-" + std::to_string(::getpid()));
        std::error_code error;
        std::filesystem::remove_all(own, error); // a folder left by an earlier process
        if (!std::filesystem::create_directories(own, error)) return;
        folder_ = own;
        setenv("TEST_TMPDIR", folder_.c_str(), 1);
    }
    ~ProcessScratch()
    {
        if (folder_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ProcessScratch(const ProcessScratch&) = delete;
    ProcessScratch& operator=(const ProcessScratch&) = delete;

private:
    std::filesystem::path folder_;
};

const ProcessScratch scratch;

} // namespace

#endif
