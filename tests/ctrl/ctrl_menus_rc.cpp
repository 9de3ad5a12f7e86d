#include "ctrl_menus_rc.h"

#include "ZYRCtrl/ctrl_desktop.h"

namespace zyrctrl::rc {

std::string QuoteMenuText(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '&') {
            quoted += c;
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string MenusScript() {
    std::string script =
        "// The tray menus in 30 languages: one pop-up each with the favourites setting, a separator and\n"
        "// the pad's properties; Arabic and Hebrew menus are right to left. Written from the menu table in\n"
        "// ctrl_desktop.cpp; do not edit by hand.\n"
        "// To write it again: ZYR_WRITE_RC=1 ctrl_menus_rc_tests (from the host build).\n"
        "#pragma code_page(65001)\n";
    for (const MenuLanguage& entry : kMenuLanguages) {
        script += "\n// UI language " + std::to_string(entry.Language) + "\n";
        if (IsRightToLeftLanguage(entry.Language)) {
            // Right to left: the extended form marks the pop-up as right-to-left; the control center
            // opens it mirrored.
            script += std::to_string(entry.Resource) + " MENUEX\n";
            script += "BEGIN\n";
            script += "    POPUP \"\", 0, MFT_RIGHTORDER\n";
            script += "    BEGIN\n";
            script += "        MENUITEM " + QuoteMenuText(entry.Favorites) + ", " +
                      std::to_string(kCommandFavorites) + ", MFT_STRING\n";
            script += "        MENUITEM \"\", 0, MFT_SEPARATOR\n";
            script += "        MENUITEM " + QuoteMenuText(entry.Property) + ", " +
                      std::to_string(kCommandProperty) + ", MFT_STRING\n";
            script += "    END\n";
            script += "END\n";
            continue;
        }
        script += std::to_string(entry.Resource) + " MENU\n";
        script += "BEGIN\n";
        script += "    POPUP \"\"\n";
        script += "    BEGIN\n";
        script += "        MENUITEM " + QuoteMenuText(entry.Favorites) + ", " +
                  std::to_string(kCommandFavorites) + "\n";
        script += "        MENUITEM SEPARATOR\n";
        script += "        MENUITEM " + QuoteMenuText(entry.Property) + ", " +
                  std::to_string(kCommandProperty) + "\n";
        script += "    END\n";
        script += "END\n";
    }
    return script;
}

} // namespace zyrctrl::rc
