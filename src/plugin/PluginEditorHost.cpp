/*
 * Forwards the editor's requests to the plug-in and holds no state of its own beyond the reference
 * to it. Most methods pass their arguments straight through. The two that can start a file load, a
 * change of a file parameter and openFile, first cancel a load in progress. The list and bank
 * queries gather the plug-in's answers into structures the editor receives.
 */
#include "plugin/PluginEditorHost.h"

#include "plugin/SoundFontPlugin.h"

namespace kv9 {

static_assert(kEditorEntryTextSize == kEntryTextSize, "the editor's entry texts fit the plug-in's");
static_assert(kRecentDisplayNameSize == EditorHost::RecentFileList::kNameSize,
              "the editor's list holds recent names whole");
// copyEntries gets the list's arrays without their size, so the capacities must agree at compile
// time.
static_assert(kRecentFileCount == EditorHost::RecentFileList::kCapacity,
              "the editor's list holds every recent file");

float PluginEditorHost::getParameter(int index)
{
    return plugin.getParameter(index);
}

void PluginEditorHost::setParameterAutomated(int index, float value)
{
    // The editor changes a file parameter only for the user's own choice (File menu, locate).
    const bool fileChange = index >= kParamFile && index < kParamFile + plugin.fileCount();
    if (fileChange) {
        // The user's choice replaces a load still running on another thread.
        plugin.cancelLoad();
        // The mark must be up before the parameter changes and stay up until the call returns, so
        // that the change counts as the user's. With one file slot, only index kParamFile itself
        // gets here.
        plugin.beginUserLoad();
    }
    plugin.setParameterAutomated(index, value);
    if (fileChange) plugin.endUserLoad();
}

void PluginEditorHost::openFile(const char* path, int slot)
{
    plugin.cancelLoad();
    plugin.openFileForUser(path, slot);
}

int PluginEditorHost::loadingPercent()
{
    return plugin.loadingPercent();
}

bool PluginEditorHost::missingFile(int slot, char* path)
{
    return plugin.missingFile(slot, path);
}

void PluginEditorHost::beginEdit(int index)
{
    // Hosts group the automation between this call and endEdit into one gesture, so both need the
    // same index.
    plugin.callHost(vst::audioMasterBeginEdit, index);
}

void PluginEditorHost::endEdit(int index)
{
    plugin.callHost(vst::audioMasterEndEdit, index);
}

bool PluginEditorHost::isResumed()
{
    // The flag is 1 from resume until suspend, so this tells whether processing runs, not whether
    // a block is being rendered now.
    return plugin.active.load(std::memory_order_acquire) != 0;
}

int PluginEditorHost::getVstVersion()
{
    return plugin.getVstVersion();
}

int PluginEditorHost::fileSlotCount()
{
    return plugin.fileCount();
}

void PluginEditorHost::fileEntryText(char* text, int slot)
{
    plugin.fileEntryText(text, slot);
}

int PluginEditorHost::programEntryText(char* text, int drum, int bank, int program, int slot)
{
    return plugin.programEntryText(text, drum, bank, program, slot);
}

std::vector<EditorHost::PresetEntry> PluginEditorHost::presetList(int drum, int slot)
{
    std::vector<PresetEntry> list;
    plugin.forEachPreset(drum, slot, [&](int bank, int program, const char* name) {
        list.push_back({bank, program, name});
    });
    return list;
}

EditorHost::BankInfo PluginEditorHost::bankInfo(int slot)
{
    BankInfo info;
    plugin.bankInfo(slot, info.name, info.copyright, info.comment);
    return info;
}

void PluginEditorHost::setFilePath(const char* path, int slot)
{
    plugin.setFilePath(path, slot);
}

void PluginEditorHost::resendProgram(int channel)
{
    plugin.resendProgram(channel);
}

void PluginEditorHost::recentFileList(RecentFileList& list)
{
    // Clears what an earlier call left, since nothing below writes to the list when there is no
    // recent-file store.
    list = RecentFileList{};
    if (RecentFiles* recent = plugin.recentFiles())
        list.count = recent->copyEntries(list.displayNames, list.paths);
}

void PluginEditorHost::setEditorWindow(void* window)
{
    plugin.setEditorWindow(window);
}

} // namespace kv9
