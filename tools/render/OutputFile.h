// Output files that appear only when they are whole: everything is written under a temporary
// name beside the final one and renamed into place at the end, so a failed or interrupted
// render never leaves a half-written file under the name the user asked for.
#pragma once

#include <cstddef>
#include <string>

namespace kv9::render {

class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile(); // removes the temporary file unless it was committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Picks the temporary name for `finalPath` (same folder, so the rename stays on one file
    // system) and checks that the folder takes a new file by creating it. False with a
    // message when it does not.
    bool begin(const std::string& finalPath, std::string& message);
    const std::string& temporaryPath() const { return temporary_; }
    const std::string& finalPath() const { return final_; }
    // Renames the temporary file onto the final name.
    bool commit(std::string& message);
    // Removes the temporary file now.
    void abandon();

private:
    std::string final_;
    std::string temporary_;
    bool open_ = false;
};

// Writes `bytes` to `path` through a PendingFile.
bool writeWholeFile(const std::string& path, const void* bytes, std::size_t size,
                    std::string& message);

} // namespace kv9::render
