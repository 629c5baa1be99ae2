/*
 * Checks an address, then hands it to the installed opener or, when that is null, to the system's;
 * a refused address reaches neither.
 */
#include "platform/System.h"

#include <atomic>
#include <cstring>

#include "platform/SystemDialogs.h"

namespace kv9::platform {
namespace {

std::atomic<WebPageOpener> installedOpener{nullptr};

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

bool isWebAddress(const char* url)
{
    if (url == nullptr) return false;
    std::size_t start = 0;
    if (startsWith(url, "https://"))
        start = 8;
    else if (startsWith(url, "http://"))
        start = 7;
    else
        return false;
    if (url[start] == 0) return false;
    for (const char* c = url; *c != 0; ++c) {
        const auto code = static_cast<unsigned char>(*c);
        if (code <= ' ' || code >= 0x7F) return false;
    }
    return true;
}

WebPageOpener setWebPageOpener(WebPageOpener opener)
{
    return installedOpener.exchange(opener, std::memory_order_acq_rel);
}

bool openWebPage(const char* url)
{
    if (!isWebAddress(url)) return false;
    // One load into a local serves both test and call, so a concurrent exchange to null cannot
    // slip in between them.
    if (WebPageOpener opener = installedOpener.load(std::memory_order_acquire)) return opener(url);
    return systemOpenWebPage(url);
}

} // namespace kv9::platform
