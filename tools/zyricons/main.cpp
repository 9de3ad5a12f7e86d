// zyricons: draws the control center's icons and cursors into a folder (the committed copy lives
// in ZYRCtrl/res, where the Windows resource script takes them) and, on request, a contact sheet.
//
//   zyricons FOLDER [--sheet FILE.png]
#include <cstdio>
#include <string>

#include "sim/icon_art/icon_files.h"

int main(int argc, char** argv) {
    std::string folder;
    std::string sheet;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sheet" && i + 1 < argc) {
            sheet = argv[++i];
        } else if (folder.empty() && !arg.empty() && arg[0] != '-') {
            folder = arg;
        } else {
            folder.clear();
            break;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: zyricons FOLDER [--sheet FILE.png]\n");
        return 2;
    }
    std::string error;
    if (!zyricons::WriteAll(folder, &error)) {
        std::fprintf(stderr, "zyricons: %s\n", error.c_str());
        return 1;
    }
    if (!sheet.empty()) {
        const zyricons::Bytes png = zyricons::ContactSheetPng();
        std::FILE* f = std::fopen(sheet.c_str(), "wb");
        const bool ok = f != nullptr && std::fwrite(png.data(), 1, png.size(), f) == png.size();
        if (f != nullptr && std::fclose(f) != 0) {
            std::fprintf(stderr, "zyricons: cannot write %s\n", sheet.c_str());
            return 1;
        }
        if (!ok) {
            std::fprintf(stderr, "zyricons: cannot write %s\n", sheet.c_str());
            return 1;
        }
    }
    return 0;
}
