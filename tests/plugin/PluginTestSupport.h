// Shared helpers of the plug-in tests: opening the shipped module or the test module through
// the test host, and a compact text form of the frame's log for tables of cases.
#pragma once

#include "TestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kv9test {

inline std::unique_ptr<TestHost> openPlugin(const std::string& path)
{
    auto host = std::make_unique<TestHost>(path);
    EXPECT_TRUE(host->loaded()) << host->loadError();
    if (!host->loaded()) return nullptr;
    EXPECT_NE(host->open(), nullptr);
    if (host->effect() == nullptr) return nullptr;
    return host;
}

inline std::string shippedModule()
{
    return KV9_PLUGIN_PATH;
}
inline std::string hooksModule()
{
    return TestHost::hooksModulePath(KV9_PLUGIN_PATH);
}

// "R0+64" a replacing slice from 0 of 64 samples, "A.." the same accumulating, "M10:90/2" a
// message at 10 with status 0x90 and length 2, "P256" an application at 256 (-1: outside a
// block). Entries are separated by single spaces.
inline std::string describeLog(const TestHost& host)
{
    std::string text;
    char item[64];
    for (const kv9::testhooks::Entry& entry : host.hookEntries()) {
        switch (entry.kind) {
        case kv9::testhooks::kRenderReplacing:
            std::snprintf(item, sizeof item, "R%d+%d", entry.position, entry.frames);
            break;
        case kv9::testhooks::kRenderAccumulate:
            std::snprintf(item, sizeof item, "A%d+%d", entry.position, entry.frames);
            break;
        case kv9::testhooks::kMessage:
            std::snprintf(item, sizeof item, "M%d:%02X/%d", entry.position, entry.status,
                          entry.length);
            break;
        case kv9::testhooks::kApply:
            std::snprintf(item, sizeof item, "P%d", entry.position);
            break;
        default:
            std::snprintf(item, sizeof item, "?%d", entry.kind);
            break;
        }
        if (!text.empty()) text += ' ';
        text += item;
    }
    return text;
}

} // namespace kv9test
