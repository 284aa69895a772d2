#pragma once
// The File menu's design entries of the standalone program and its quit: the same actions
// as the editor header's OPEN, SAVE and SAVE AS buttons, and the plug-in's unsaved-changes
// question before the program ends.

#include "kit/app/app_window.h"

namespace vorlex {

class Vorlex;

kit::AppFileActions MakeDesignFileActions(Vorlex& plugin);

}  // namespace vorlex
