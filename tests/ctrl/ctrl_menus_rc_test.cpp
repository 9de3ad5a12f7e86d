// The committed resource script of the tray menus against the menu table: the Windows build must
// show the same 30 menus the host's resource loader serves. With ZYR_WRITE_RC=1 in the environment
// the test writes the script instead of comparing it.
#include "ctrl_menus_rc.h"

#include "ZYRCtrl/ctrl_desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zyrctrl::rc {
namespace {

const std::string kScriptPath = std::string(ZYR_SOURCE_DIR) + "/ZYRCtrl/ctrl_menus.rc";

TEST(CtrlMenuScript, CommittedScriptIsTheTablesOutput) {
    const std::string expected = MenusScript();
    const char* write = std::getenv("ZYR_WRITE_RC");
    if (write != nullptr && std::string(write) == "1") {
        std::ofstream out(kScriptPath, std::ios::binary | std::ios::trunc);
        out << expected;
        ASSERT_TRUE(out.good()) << kScriptPath;
    }
    std::ifstream in(kScriptPath, std::ios::binary);
    ASSERT_TRUE(in.good()) << kScriptPath << " is missing";
    std::ostringstream committed;
    committed << in.rdbuf();
    EXPECT_EQ(committed.str(), expected)
        << "ZYRCtrl/ctrl_menus.rc differs from the menu table; run this test with ZYR_WRITE_RC=1";
}

TEST(CtrlMenuScript, TextsAreQuotedForTheResourceCompiler) {
    const struct {
        const char* Text;
        const char* Quoted;
    } cases[] = {
        {"Property of Solvane", "\"Property of Solvane\""},
        {"Instellingen Mijn Programma's", "\"Instellingen Mijn Programma's\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"A & B", "\"A && B\""},
        {"", "\"\""},
        {"Solvane 內容", "\"Solvane 內容\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteMenuText(c.Text), c.Quoted) << c.Text;
    }
}

} // namespace
} // namespace zyrctrl::rc
