// The control center's tray menus as a Windows resource script, written from the one menu table the
// host's resource loader also reads (kMenuLanguages). The Windows build compiles the committed
// ZYRCtrl/ctrl_menus.rc; a ctrl test fails when that file and this output differ.
#pragma once

#include <string>

namespace zyrctrl::rc {

// A menu text as a resource-script string: quotes doubled, and '&' doubled so that it shows as
// itself rather than marking the next letter as the item's access key.
std::string QuoteMenuText(const std::string& text);

// The whole script, UTF-8.
std::string MenusScript();

} // namespace zyrctrl::rc
