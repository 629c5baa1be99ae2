// The panel's fixed layout: bitmap ids, control tags, rectangles (left, top, right, bottom in
// panel pixels) and the parameters the controls drive (named in parameters/ParameterIndex.h).
// Every control's size equals its bitmap's (one frame for strips).
#pragma once

#include "parameters/ParameterIndex.h"

namespace kv9::panel {

// ---- bitmaps ----
constexpr int kPanelBitmap = 128;   // 380 x 212
constexpr int kAboutBitmap = 129;   // 380 x 212
constexpr int kStandbyBitmap = 130; // 380 x 212, the panel darkened
constexpr int kOkButtonBitmap = 131;
constexpr int kKnobBitmap = 133; // 29 frames of 30 x 30
constexpr int kMinusBitmap = 134;
constexpr int kPlusBitmap = 135;
constexpr int kLeftArrowBitmap = 136;
constexpr int kRightArrowBitmap = 137;
constexpr int kDownArrowBitmap = 138;
constexpr int kUpArrowBitmap = 139;
constexpr int kProgramFieldBitmap = 140;
constexpr int kWideFieldBitmap = 141;
constexpr int kModeFieldBitmap = 142;
constexpr int kSmallFieldBitmap = 143;
constexpr int kLedOnBitmap = 144;
constexpr int kLedOffBitmap = 145;

constexpr int kPanelWidth = 380;
constexpr int kPanelHeight = 212;
constexpr int kKnobFrames = 29;
constexpr int kKnobFrameHeight = 30;
constexpr int kButtonFrameHeight = 14;

// ---- tags of the controls without a parameter of the same number ----
constexpr int kTagProgram = 112;
constexpr int kTagBank = 113;
constexpr int kTagFileMenu = 114;
constexpr int kTagEditMenu = 115;
constexpr int kTagSetupMenu = 116;
constexpr int kTagHelpMenu = 117;
constexpr int kTagPoly = 118;
constexpr int kTagKey = 119;
constexpr int kTagBend = 120;
constexpr int kTagOscillator = 121;
constexpr int kTagAmplifier = 122;
constexpr int kTagFilter = 123;
constexpr int kTagMinus = 124;
constexpr int kTagPlus = 125;
constexpr int kTagLeftArrow = 126;
constexpr int kTagRightArrow = 127;
constexpr int kTagDownArrow = 128;
constexpr int kTagUpArrow = 129;
constexpr int kTagFileField = 133;
constexpr int kTagOk = 134;
constexpr int kTagType = kParamType; // the instrument type menu carries its parameter's number

struct Rect {
    int left, top, right, bottom;
};

// Knobs: the tag is the parameter.
struct KnobLayout {
    int parameter;
    Rect rect;
    float defaultValue;
};
inline constexpr KnobLayout kKnobs[] = {
    {kParamVolume, {10, 24, 40, 54}, 100.0f / 127.0f},
    {kParamPan, {55, 24, 85, 54}, 0.5f},
    {kParamTune, {100, 24, 130, 54}, 0.5f},
    {kParamCutoff, {195, 24, 225, 54}, 0.5f},
    {kParamAttack, {240, 24, 270, 54}, 0.5f},
    {kParamDecay, {285, 24, 315, 54}, 0.5f},
    {kParamRelease, {330, 24, 360, 54}, 0.5f},
    {kParamResonance, {195, 72, 225, 102}, 0.5f},
    {kParamVibratoRate, {240, 72, 270, 102}, 0.5f},
    {kParamVibratoDepth, {285, 72, 315, 102}, 0.5f},
    {kParamVibratoDelay, {330, 72, 360, 102}, 0.5f},
};
constexpr int kKnobCount = sizeof kKnobs / sizeof kKnobs[0];

// Value displays under the volume, pan and tune knobs.
inline constexpr Rect kVolumeDisplay = {10, 57, 40, 71};
inline constexpr Rect kPanDisplay = {55, 57, 85, 71};
inline constexpr Rect kTuneDisplay = {100, 57, 130, 71};

// Option menus.
inline constexpr Rect kFileFieldRect = {10, 153, 145, 167};
inline constexpr Rect kProgramRect = {183, 153, 373, 167};
inline constexpr Rect kBankRect = {149, 153, 179, 167};
inline constexpr Rect kTypeRect = {10, 121, 145, 135};
inline constexpr Rect kFileMenuRect = {20, 3, 55, 17};
inline constexpr Rect kEditMenuRect = {55, 3, 90, 17};
inline constexpr Rect kSetupMenuRect = {90, 3, 125, 17};
inline constexpr Rect kHelpMenuRect = {125, 3, 160, 17};
inline constexpr Rect kPolyRect = {10, 89, 40, 103};
inline constexpr Rect kKeyRect = {55, 89, 85, 103};
inline constexpr Rect kBendRect = {100, 89, 130, 103};
inline constexpr Rect kOscillatorRect = {183, 121, 243, 135};
inline constexpr Rect kAmplifierRect = {247, 121, 307, 135};
inline constexpr Rect kFilterRect = {312, 121, 372, 135};

// Step buttons, in creation order. A press steps the program by `programStep` entries, or the
// bank to the next one up (`bankStep` 1) or down (-1) that holds the part's program.
struct ButtonLayout {
    int tag;
    int bitmap;
    Rect rect;
    int programStep;
    int bankStep;
};
inline constexpr ButtonLayout kButtons[] = {
    {kTagDownArrow, kDownArrowBitmap, {273, 172, 287, 186}, 0, -1},
    {kTagUpArrow, kUpArrowBitmap, {289, 172, 303, 186}, 0, +1},
    {kTagLeftArrow, kLeftArrowBitmap, {312, 172, 326, 186}, -10, 0},
    {kTagMinus, kMinusBitmap, {328, 172, 342, 186}, -1, 0},
    {kTagPlus, kPlusBitmap, {344, 172, 358, 186}, +1, 0},
    {kTagRightArrow, kRightArrowBitmap, {360, 172, 374, 186}, +10, 0},
};
constexpr int kButtonCount = sizeof kButtons / sizeof kButtons[0];

inline constexpr Rect kLedRect = {160, 124, 168, 132};

// The about page.
inline constexpr Rect kOkButtonRect = {297, 188, 357, 202};
inline constexpr Rect kVersionTextRect = {13, 36, 233, 51};

// ---- menus' fixed entries ----
// Setup menu entries (separators counted).
constexpr int kSetupTitle = 0;
constexpr int kSetupFullPerformance = 2;
constexpr int kSetupLightPerformance = 3;
constexpr int kSetupResetEnvelope = 5;
constexpr int kSetupResetFilter = 6;
constexpr int kSetupResetVibrato = 7;
constexpr int kSetupIgnoreBank = 9;
// Help menu entries (separators counted).
constexpr int kHelpMaker = 2;
constexpr int kHelpAbout = 3;
// File menu entries (separators counted).
constexpr int kFileOpen = 2;
constexpr int kFileClose = 3;
constexpr int kFileFirstRecent = 5;

// Pages.
constexpr int kPagePanel = -1;
constexpr int kPageAbout = 0;
constexpr int kPageStandby = 1;

} // namespace kv9::panel
