// The plug-in's side of the editor's EditorHost interface: every call goes to the plug-in's
// own operation of the same meaning (parameters, host calls, file slots, recent files).
#pragma once

#include "editor/EditorHost.h"

namespace kv9 {

class SoundFontPlugin;

class PluginEditorHost final : public EditorHost {
public:
    // Construction thread. `plugin` is not owned and outlives this object.
    explicit PluginEditorHost(SoundFontPlugin& plugin) : plugin(plugin) {}

    float getParameter(int index) override;
    void setParameterAutomated(int index, float value) override;
    void beginEdit(int index) override;
    void endEdit(int index) override;
    bool isResumed() override;
    int getVstVersion() override;
    int fileSlotCount() override;
    void fileEntryText(char* text, int slot) override;
    int programEntryText(char* text, int drum, int bank, int program, int slot) override;
    BankInfo bankInfo(int slot) override;
    std::vector<PresetEntry> presetList(int drum, int slot) override;
    void setFilePath(const char* path, int slot) override;
    void openFile(const char* path, int slot) override;
    bool missingFile(int slot, char* path) override;
    int loadingPercent() override;
    void resendProgram(int channel) override;
    void recentFileList(RecentFileList& list) override;
    void setEditorWindow(void* window) override;

private:
    SoundFontPlugin& plugin;
};

} // namespace kv9
