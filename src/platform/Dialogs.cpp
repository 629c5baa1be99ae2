/*
 * Routes each dialog request either to an installed handler or to the operating system. The choice
 * rests on one atomic pointer, read afresh on each call, so a handler must be installed before the
 * request it is to answer. A dialog already running is not affected by a later change.
 */
#include "platform/Dialogs.h"

#include <atomic>

#include "platform/SystemDialogs.h"

namespace kv9::platform {
namespace {

std::atomic<DialogHandler*> installedHandler{nullptr};

} // namespace

DialogHandler* setDialogHandler(DialogHandler* handler)
{
    // Release publishes the handler's earlier set-up to threads that load the pointer with
    // acquire. The exchange does not wait for calls still inside the old handler.
    return installedHandler.exchange(handler, std::memory_order_acq_rel);
}

int showOpenFileDialog(const OpenFileRequest& request, char* path, std::size_t capacity)
{
    if (!path || capacity == 0) return -1;
    if (DialogHandler* handler = installedHandler.load(std::memory_order_acquire))
        return handler->openFile(request, path, capacity);
    return systemOpenFileDialog(request, path, capacity);
}

OpenFileDialog::Status OpenFileDialog::open(const OpenFileRequest& request, char* path,
                                            std::size_t capacity)
{
    if (isRunning()) return Status::running;
    if (!path || capacity == 0) return Status::cancelled;
    // Nothing is stored in running_ on this path, so there is no answer left to poll for.
    if (DialogHandler* handler = installedHandler.load(std::memory_order_acquire))
        return handler->openFile(request, path, capacity) == 0 ? Status::chosen : Status::cancelled;
    return start(request, path, capacity);
}

MessageAnswer declinedAnswer(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::okCancel:
        return MessageAnswer::cancel;
    case MessageButtons::yesNo:
        return MessageAnswer::no;
    case MessageButtons::ok:
        break;
    }
    return MessageAnswer::ok;
}

MessageAnswer showMessageBox(const MessageRequest& request)
{
    if (DialogHandler* handler = installedHandler.load(std::memory_order_acquire))
        return handler->message(request);
    return systemMessageBox(request);
}

} // namespace kv9::platform
