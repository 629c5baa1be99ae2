// The per-OS half of platform/Dialogs.h: the system's own dialogs, called by the common half
// when no test handler is installed. Same contracts as showOpenFileDialog and showMessageBox.
#pragma once

#include "platform/Dialogs.h"

namespace kv9::platform {

int systemOpenFileDialog(const OpenFileRequest& request, char* path, std::size_t capacity);
MessageAnswer systemMessageBox(const MessageRequest& request);

} // namespace kv9::platform
