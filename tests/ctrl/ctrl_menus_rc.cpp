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
        "// the pad's properties. Written from the menu table in ctrl_desktop.cpp; do not edit by hand.\n"
        "// To write it again: ZYR_WRITE_RC=1 ctrl_menus_rc_tests (from the host build).\n"
        "#pragma code_page(65001)\n";
    for (const MenuLanguage& entry : kMenuLanguages) {
        script += "\n// UI language " + std::to_string(entry.Language) + "\n";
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
