// The dispatcher's editor opcodes and the frame's editor calls, on a frame built in the test
// process with a recording editor: what each opcode hands the editor, what it answers, and that
// effClose destroys the object together with its editor.
#include "plugin/PluginFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// What the editor was asked to do, in order. It lives outside the editor so that a test can still
// read the calls and the destroyed flag after the editor has been deleted.
struct EditorLog {
    std::vector<std::string> calls;
    bool destroyed = false;
};

// Editor that adds one line of text to the log for each call, so a test can compare the whole
// sequence at once. The answers of open() and onKeyDown() depend on the argument, which lets a
// test see both results travel back through the dispatcher.
class RecordingEditor : public kv9::EffectEditor {
public:
    explicit RecordingEditor(EditorLog& log) : log(log) {}
    ~RecordingEditor() override { log.destroyed = true; }

    bool getRect(vst::ERect** rect) override
    {
        log.calls.push_back("getRect");
        *rect = &rectangle;
        return true;
    }
    bool open(void* parent) override
    {
        log.calls.push_back("open");
        // Only the address of this object's own window member is accepted. Any other parent gives
        // the failing answer, and the call is logged either way.
        return parent == &window;
    }
    void close() override { log.calls.push_back("close"); }
    void idle() override { log.calls.push_back("idle"); }
    bool onKeyDown(const vst::VstKeyCode& key) override
    {
        log.calls.push_back("keyDown " + std::to_string(key.character) + " " +
                            std::to_string(key.virt) + " " + std::to_string(key.modifier));
        return key.character == 'a';
    }
    bool onKeyUp(const vst::VstKeyCode& key) override
    {
        log.calls.push_back("keyUp " + std::to_string(key.character));
        return false;
    }
    bool setKnobMode(int mode) override
    {
        log.calls.push_back("knobMode " + std::to_string(mode));
        return true;
    }
    bool onWheel(float distance) override
    {
        // The cast drops the fraction, so a distance of -3.0 is logged as "wheel -3".
        log.calls.push_back("wheel " + std::to_string(static_cast<int>(distance)));
        return true;
    }
    void setParameter(int index, float value) override
    {
        log.calls.push_back("parameter " + std::to_string(index));
    }

    EditorLog& log;
    // The order is top, left, bottom, right, so 380 is the right edge that the test reads back.
    vst::ERect rectangle{0, 0, 212, 380};
    int window = 0;
};

// Frame without a host callback, with 1 program, 112 parameters, no inputs and 2 outputs. Its
// destructor reports through a pointer to a flag owned by the test, because a member could not be
// read once the object is gone.
class Frame : public kv9::PluginFrame {
public:
    Frame(bool* destroyed) : PluginFrame(nullptr, 1, 112, 0, 2), destroyed(destroyed) {}
    ~Frame() override { *destroyed = true; }
    bool* destroyed;
};

class EditorOpcodesTest : public ::testing::Test {
protected:
    // The frame is made with new because effClose deletes it. It also takes over the editor, so
    // the test must delete neither of them.
    void SetUp() override
    {
        frame = new Frame(&frameDestroyed);
        editor = new RecordingEditor(log);
        frame->setEditor(editor);
        effect = frame->getAeffect();
    }
    void TearDown() override
    {
        // A test that closed the frame itself leaves effect dangling, and a second effClose would
        // use a deleted object.
        if (!frameDestroyed) dispatch(vst::effClose);
    }
    // Goes through the function pointer in the effect record, the way a host does, rather than
    // calling the frame's methods.
    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0,
                         void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    EditorLog log;
    bool frameDestroyed = false;
    Frame* frame = nullptr;
    RecordingEditor* editor = nullptr;
    vst::AEffect* effect = nullptr;
};

TEST_F(EditorOpcodesTest, EditorFlagFollowsTheEditor)
{
    EXPECT_NE(effect->flags & vst::effFlagsHasEditor, 0);
}

TEST_F(EditorOpcodesTest, OpcodesReachTheEditor)
{
    vst::ERect* rect = nullptr;
    EXPECT_EQ(dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    // The pointer must be that of the editor's own rectangle and not of a copy. ASSERT protects
    // the dereference that follows.
    ASSERT_EQ(rect, &editor->rectangle);
    EXPECT_EQ(rect->right, 380);
    EXPECT_EQ(dispatch(vst::effEditOpen, 0, 0, &editor->window), 1);
    int otherWindow = 0;
    EXPECT_EQ(dispatch(vst::effEditOpen, 0, 0, &otherWindow), 0);
    EXPECT_EQ(dispatch(vst::effEditOpen, 0, 0, nullptr), 0); // no parent: not even asked
    EXPECT_EQ(dispatch(vst::effEditIdle), 0);
    // The index carries the character, the value the virtual key and the float the modifier, so
    // this call is logged as "keyDown 97 3 8".
    EXPECT_EQ(dispatch(vst::effEditKeyDown, 'a', 3, nullptr, 8.0f), 1);
    // The virtual key 0x1FF is 511 and reaches the editor as 255, and a modifier that is not a
    // number arrives as 0. Converting such a float straight to an integer would be undefined
    // behaviour.
    EXPECT_EQ(
        dispatch(vst::effEditKeyDown, 'b', 0x1FF, nullptr, std::numeric_limits<float>::quiet_NaN()),
        0);
    // 1e9 is far outside the range of a modifier and also arrives as 0.
    EXPECT_EQ(dispatch(vst::effEditKeyDown, 'c', 1, nullptr, 1e9f), 0);
    EXPECT_EQ(dispatch(vst::effEditKeyUp, 'a', 0, nullptr, 0.0f), 0);
    EXPECT_EQ(dispatch(vst::effSetEditKnobMode, 0, 2), 1);
    EXPECT_EQ(dispatch(vst::effVendorSpecific, vst::kVendorWheelIndex, vst::kVendorWheelValue,
                       nullptr, -3.0f),
              1);
    // Other vendor messages do not reach the wheel handler.
    EXPECT_EQ(dispatch(vst::effVendorSpecific, vst::kVendorWheelIndex, 0, nullptr, 1.0f), 0);
    EXPECT_EQ(dispatch(vst::effVendorSpecific, 0, vst::kVendorWheelValue, nullptr, 1.0f), 0);
    EXPECT_EQ(dispatch(vst::effEditClose), 0);
    EXPECT_EQ(dispatch(vst::effEditGetRect, 0, 0, nullptr), 0);

    // The list is compared whole, so it also proves what did not happen. There are two opens for
    // three requests, one wheel line for three vendor messages, and one getRect although a null
    // rectangle pointer was sent as well.
    const std::vector<std::string> expected = {
        "getRect",        "open",           "open",
        "idle",           "keyDown 97 3 8", "keyDown 98 255 0",
        "keyDown 99 1 0", "keyUp 97",       "knobMode 2",
        "wheel -3",       "close"};
    EXPECT_EQ(log.calls, expected);
}

TEST_F(EditorOpcodesTest, ParameterChangesReachTheEditorFirst)
{
    effect->setParameter(effect, 83, 0.5f);
    // With 112 parameters the last index is 111, so 112 is the first one outside.
    effect->setParameter(effect, 112, 0.5f); // outside the table: nothing
    EXPECT_EQ(log.calls, std::vector<std::string>{"parameter 83"});
}

TEST_F(EditorOpcodesTest, CloseDestroysTheFrameAndItsEditor)
{
    // After this call frame, editor and effect all dangle. Only the flag and the log, which belong
    // to the fixture, may be read.
    dispatch(vst::effClose);
    EXPECT_TRUE(frameDestroyed);
    EXPECT_TRUE(log.destroyed);
}

TEST(EditorlessFrameTest, EditorOpcodesAnswerZero)
{
    bool destroyed = false;
    auto* frame = new Frame(&destroyed);
    vst::AEffect* effect = frame->getAeffect();
    EXPECT_EQ(effect->flags & vst::effFlagsHasEditor, 0);
    // Any non-null address will do as a starting value, and it is never dereferenced. It makes
    // visible that the opcode stores null when there is no editor.
    vst::ERect* rect = reinterpret_cast<vst::ERect*>(&destroyed);
    EXPECT_EQ(effect->dispatcher(effect, vst::effEditGetRect, 0, 0, &rect, 0.0f), 0);
    EXPECT_EQ(rect, nullptr);
    int window = 0;
    // All of these get the wheel message's index and value and a real window pointer, so nothing
    // but the absent editor is left to explain the 0.
    for (vst::int32 opcode :
         {vst::effEditOpen, vst::effEditClose, vst::effEditIdle, vst::effEditKeyDown,
          vst::effEditKeyUp, vst::effSetEditKnobMode, vst::effVendorSpecific})
        EXPECT_EQ(effect->dispatcher(effect, opcode, vst::kVendorWheelIndex, vst::kVendorWheelValue,
                                     &window, 1.0f),
                  0)
            << opcode;
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    EXPECT_TRUE(destroyed);
}

TEST(EditorlessFrameTest, RecordFromAnotherObjectIsRefused)
{
    // A zeroed record was not filled by any plug-in object. The lookup has to notice this and
    // return null instead of treating the record as its own.
    vst::AEffect stranger{};
    EXPECT_EQ(kv9::AudioEffect::fromAeffect(&stranger), nullptr);
    EXPECT_EQ(kv9::AudioEffect::fromAeffect(nullptr), nullptr);
}

} // namespace

namespace {

// Globals, because the host callback is a plain function and has no object to write to. Each entry
// holds the opcode and the parameter index.
std::vector<std::pair<vst::int32, vst::int32>> automateCalls;
std::vector<float> automateValues;

vst::intptr recordingHost(vst::AEffect*, vst::int32 opcode, vst::int32 index, vst::intptr, void*,
                          float opt)
{
    if (opcode == vst::audioMasterAutomate) {
        automateCalls.emplace_back(opcode, index);
        automateValues.push_back(opt);
    }
    // Reports version 2400 and answers 0 to everything else, including the automation call.
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Notes each index that arrives and then passes the call on to the base class, so the normal
// parameter path still runs.
class HostedFrame : public kv9::PluginFrame {
public:
    HostedFrame() : PluginFrame(&recordingHost, 1, 112, 0, 2) {}
    void setParameter(int index, float value) override
    {
        setCalls.push_back(index);
        PluginFrame::setParameter(index, value);
    }
    std::vector<int> setCalls;
};

TEST(AutomationTest, EditorChangesReachThePluginThenTheHost)
{
    // The vectors outlive a single test run, so entries from an earlier one would break the counts
    // below.
    automateCalls.clear();
    automateValues.clear();
    HostedFrame frame;
    EditorLog log;
    frame.setEditor(new RecordingEditor(log));
    frame.setParameterAutomated(83, 0.25f);
    frame.setParameterAutomated(112, 0.5f); // outside the table: neither
    frame.setParameterAutomated(-1, 0.5f);
    EXPECT_EQ(frame.setCalls, std::vector<int>{83});
    EXPECT_EQ(log.calls, std::vector<std::string>{"parameter 83"});
    // One entry for three calls shows that neither 112 nor -1 was reported to the host. Index and
    // value of the valid change arrive unaltered.
    ASSERT_EQ(automateCalls.size(), 1u);
    EXPECT_EQ(automateCalls[0].second, 83);
    EXPECT_EQ(automateValues[0], 0.25f);
}

} // namespace
