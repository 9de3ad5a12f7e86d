// Writes ZYRFavorite.dll's resource script from the favourites tables.
//   gen_favorite_rc SOURCE_DIR   (writes SOURCE_DIR/ZYRFavorite/favorite_resources.rc)
#include "tests/fav/favorite_rc_script.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SOURCE_DIR\n", argv[0]);
        return 2;
    }
    // The script goes under SOURCE_DIR at the fixed relative path from the header, joined with a
    // single '/'.
    const std::string path = std::string(argv[1]) + "/" + zyrfav::kFavoriteResourceScriptPath;
    const std::string script = zyrfav::FavoriteResourceScript();
    // Binary mode keeps the generated bytes, line endings included, exactly as they are, and trunc
    // replaces any older script.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(script.data(), static_cast<std::streamsize>(script.size()));
    out.close();
    // This is checked after close, so a failed open, write or flush ends here with status 1.
    // Status 2 is kept for bad usage.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("wrote %s (%zu bytes)\n", path.c_str(), script.size());
    return 0;
}
