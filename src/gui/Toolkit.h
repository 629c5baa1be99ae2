// Everything the editor uses of the toolkit, in one include.
#pragma once

#include "gui/AEffGUIEditor.h"
#include "gui/CAnimKnob.h"
#include "gui/CBitmap.h"
#include "gui/CControl.h"
#include "gui/CDrawContext.h"
#include "gui/CFrame.h"
#include "gui/CKickButton.h"
#include "gui/COptionMenu.h"
#include "gui/CParamDisplay.h"
#include "gui/CView.h"
#include "gui/CViewContainer.h"
#include "gui/CVuMeter.h"
#include "gui/GuiTypes.h"
