// The uninstaller's string tables in the Windows build (ZYRUninst/uninst_strings.rc) are written
// from the same table the host's resource loader serves (uninst_texts.cpp). The script is committed,
// so the cross build needs no host program; this test fails when it differs from the table. With
// ZYR_WRITE_RC=1 in the environment it writes the script instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ZYRUninst/uninst_texts.h"

namespace {

const std::string kScriptPath = std::string(ZYR_SOURCE_DIR) + "/ZYRUninst/uninst_strings.rc";

std::string Utf8(const wchar_t* text) {
    std::string out;
    for (; *text != L'\0'; ++text) {
        const std::uint32_t c = static_cast<std::uint32_t>(*text);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A resource-script string: quotes doubled, line breaks and backslashes as escapes.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') {
            out += "\"\"";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

std::string Script() {
    std::ostringstream rc;
    rc << "// The uninstaller's five messages in 30 languages, one string table each. Written from the\n"
          "// table in uninst_texts.cpp; do not edit by hand.\n"
          "// To write it again: ZYR_WRITE_RC=1 zyr_inst_tests (from the host build).\n"
          "#pragma code_page(65001)\n";
    for (const zyruninst::LanguageTexts& t : zyruninst::kTexts) {
        char language[64];
        std::snprintf(language, sizeof language, "LANGUAGE 0x%02X, 0x%02X", t.Language & 0x3FF,
                      t.Language >> 10);
        rc << "\n" << language << "\nSTRINGTABLE\nBEGIN\n";
        for (int id = 1; id <= zyruninst::kMessageCount; ++id) {
            rc << "    " << id << ", " << Quoted(Utf8(t.Text[id - 1])) << "\n";
        }
        rc << "END\n";
    }
    return rc.str();
}

TEST(UninstResources, StringTablesAreWrittenFromTheTextTable) {
    const std::string wanted = Script();
    if (std::getenv("ZYR_WRITE_RC") != nullptr) {
        std::ofstream out(kScriptPath, std::ios::binary | std::ios::trunc);
        out << wanted;
        ASSERT_TRUE(static_cast<bool>(out)) << kScriptPath;
    }
    std::ifstream in(kScriptPath, std::ios::binary);
    std::stringstream have;
    have << in.rdbuf();
    EXPECT_EQ(have.str(), wanted) << "run ZYR_WRITE_RC=1 zyr_inst_tests to write " << kScriptPath;
}

} // namespace
