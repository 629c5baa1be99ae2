// A small Windows host for the tests under wine. It loads kv9.dll and opens the plug-in as a
// host does (rate, block size, resume), then either
//
//   kv9-wine-host.exe PLUGIN.dll --editor FOLDER
//     makes a borderless top-level window of the editor's size at the screen's top-left corner,
//     opens the editor in it, pumps messages and idles the editor every 10 ms; the test drives
//     the mouse and the keyboard from outside (X events through wine) and takes the screen's
//     picture. FOLDER/ready is written once the editor is open (its size inside); when
//     FOLDER/quit appears, the state chunk goes to FOLDER/state.fxs and the program ends.
//
//   kv9-wine-host.exe PLUGIN.dll --restore IN OUT
//     hands the state chunk in IN to the plug-in as a host restoring a project does, and
//     writes the chunk the plug-in then gives back to OUT.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

#include "vst/Vst2.h"

namespace {

vst::intptr KV9_VSTCALL hostCallback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr,
                                     void*, float)
{
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterGetSampleRate:
        return 44100;
    case vst::audioMasterGetBlockSize:
        return 512;
    default:
        return 0; // automation, idle requests and the rest: nothing to do here
    }
}

LRESULT CALLBACK hostWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

bool exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool readFile(const std::string& path, std::string& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    std::fclose(f);
    return true;
}

bool writeFile(const std::string& path, const void* bytes, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

int fail(const char* why)
{
    std::fprintf(stderr, "kv9-wine-host: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[2] : "";
    if (!((argc == 4 && mode == "--editor") || (argc == 5 && mode == "--restore")))
        return fail("usage: kv9-wine-host.exe PLUGIN.dll --editor FOLDER | --restore IN OUT");
    const std::string folder = argv[3];
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) return fail("cannot load the plug-in");
    using Entry = vst::AEffect*(KV9_VSTCALL*)(vst::audioMasterCallback);
    auto entry = reinterpret_cast<Entry>(
        reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")));
    if (entry == nullptr) return fail("no VSTPluginMain");
    vst::AEffect* effect = entry(hostCallback);
    if (effect == nullptr) return fail("the plug-in declined to start");
    auto dispatch = [effect](vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                             float opt) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    };
    dispatch(vst::effOpen, 0, 0, nullptr, 0.0f);
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
    dispatch(vst::effMainsChanged, 0, 1, nullptr, 0.0f);

    if (mode == "--restore") {
        std::string state;
        if (!readFile(argv[3], state)) return fail("cannot read the state");
        dispatch(vst::effSetChunk, 1, vst::intptr(state.size()), state.data(), 0.0f);
        void* chunk = nullptr;
        const vst::intptr bytes = dispatch(vst::effGetChunk, 1, 0, &chunk, 0.0f);
        const bool saved = chunk != nullptr && bytes > 0 &&
                           writeFile(argv[4], chunk, std::size_t(bytes));
        dispatch(vst::effMainsChanged, 0, 0, nullptr, 0.0f);
        dispatch(vst::effClose, 0, 0, nullptr, 0.0f);
        FreeLibrary(module);
        return saved ? 0 : fail("no state chunk");
    }

    vst::ERect* rect = nullptr;
    dispatch(vst::effEditGetRect, 0, 0, &rect, 0.0f);
    if (rect == nullptr) return fail("no editor rectangle");
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;

    WNDCLASSA c = {};
    c.lpfnWndProc = hostWindow;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "kv9-test-host";
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassA(&c);
    HWND window = CreateWindowExA(0, c.lpszClassName, "kv-9 test host", WS_POPUP | WS_VISIBLE, 0,
                                  0, width, height, nullptr, nullptr, c.hInstance, nullptr);
    if (window == nullptr) return fail("cannot make the host window");
    if (dispatch(vst::effEditOpen, 0, 0, window, 0.0f) == 0) return fail("the editor did not open");
    SetForegroundWindow(window);

    char size[32];
    const int n = std::snprintf(size, sizeof size, "%d %d\n", width, height);
    bool ready = false;
    for (int round = 0; round < 6000 && !exists(folder + "/quit"); ++round) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        dispatch(vst::effEditIdle, 0, 0, nullptr, 0.0f);
        // Ready once the first pictures are up.
        if (!ready && round == 20) ready = writeFile(folder + "/ready", size, std::size_t(n));
        Sleep(10);
    }

    void* chunk = nullptr;
    const vst::intptr bytes = dispatch(vst::effGetChunk, 1, 0, &chunk, 0.0f);
    const bool saved = chunk != nullptr && bytes > 0 &&
                       writeFile(folder + "/state.fxs", chunk, std::size_t(bytes));
    dispatch(vst::effEditClose, 0, 0, nullptr, 0.0f);
    DestroyWindow(window);
    dispatch(vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    dispatch(vst::effClose, 0, 0, nullptr, 0.0f);
    FreeLibrary(module);
    return saved ? 0 : fail("no state chunk");
}
