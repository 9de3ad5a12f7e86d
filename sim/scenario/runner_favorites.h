// The user of the favourites dialogs in a scenario: `fav` steps.
//
// The control center's favourites worker runs the real favourites library; its dialogs wait in the
// user session for these steps, which act on whichever favourites dialog is open when they come
// (a step given while none is open waits for the next one):
//
//   fav file PATH                  a program on the machine (the shell's file table; the rest of
//                                  the line is the path, spaces included)
//   fav row N                      a click on row N of the dialog's list
//   fav key up|down                a cursor key in the list
//   fav click BUTTON               add-more, add, modify, delete, up, down, save, cancel, or an id
//   fav answer PATH|cancel         the next open-file dialog's answer
//   fav activate | deactivate      the application gains or loses the activation
//   fav close                      the dialog's close box
//   fav look                       what the dialog shows goes to the timeline
//
// Timeline: `dialog` for what the dialogs do and show, `shell` for the programs started.
#pragma once

#include "sim/scenario/scenario.h"

#include <string>
#include <vector>

namespace sim::scenario {

class DesktopSession;

// Fills `step` from the words after "fav"; false with *error when they make no step.
bool ParseFavoritesStep(const std::vector<std::string>& words, Step* step, std::string* error);

// Hands the step to the session's dialogs and lets the control center's threads react.
void RunFavoritesStep(DesktopSession& session, const Step& step);

} // namespace sim::scenario
