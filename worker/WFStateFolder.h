// The program's state folder: what the program keeps between runs that is
// neither a setting nor a cache (journals of work under way).
#pragma once

#include <QString>

// $XDG_STATE_HOME/Wrenfold, or ~/.local/state/Wrenfold when the variable is
// unset, empty or not an absolute path. Made if missing; private to the user
// (0700) either way. An empty string when it cannot be made so. Any thread.
QString WFStateFolder();
