// The whole window layer: windows and messages, controls, dialogs and boxes,
// resources and the help manager.
#pragma once

#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/help.h"
#include "platform/pm/resource.h"
#include "platform/pm/window.h"
