// The per-OS half of platform/Dialogs.h and platform/System.h: the system's own dialogs and
// browser, called by the common half when no test handler is installed. Same contracts as
// showOpenFileDialog, showMessageBox and openWebPage (the address is already checked).
#pragma once

#include "platform/Dialogs.h"

namespace kv9::platform {

int systemOpenFileDialog(const OpenFileRequest& request, char* path, std::size_t capacity);
MessageAnswer systemMessageBox(const MessageRequest& request);
bool systemOpenWebPage(const char* url);

} // namespace kv9::platform
