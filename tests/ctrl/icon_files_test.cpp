// The control center's icons and cursors: the committed files in ZYRCtrl/res are exactly what the
// drawing gives today, they have the form the resource compiler takes, every resource the control
// center loads has one, and the pictures say what their tray state says.
#include "ZYRCtrl/ctrl_desktop.h"
#include "sim/icon_art/icon_art.h"
#include "sim/icon_art/icon_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <unistd.h>

namespace zyricons {
namespace {

namespace fs = std::filesystem;

// The committed icons and cursors that the tests compare against and parse, under the source
// tree's ZYRCtrl/res.
const fs::path kResFolder = fs::path(ZYR_SOURCE_DIR) / "ZYRCtrl" / "res";

// Reads the whole file as bytes. A file that cannot be opened reads as empty, which ParseIconFile
// refuses, as the "empty" damage case below expects.
Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test its own scratch folder under the system temp directory, named by test and
// process id so that concurrent runs do not share it. The folder is cleared before use in case an
// earlier run left it, and it is removed afterwards.
class IconFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        temp_ = fs::temp_directory_path() / ("zyricons_" + std::string(info->name()) + "_" +
                                             std::to_string(static_cast<unsigned long>(::getpid())));
        fs::remove_all(temp_);
        fs::create_directories(temp_);
    }
    void TearDown() override { fs::remove_all(temp_); }
    fs::path temp_;
};

// Writes every file into the scratch folder, then checks both ways. Each written file must exist
// in res with identical bytes, and each .ico or .cur in res must have been written. The count
// check ties the written files to AllArt one to one, and other extensions in res are not looked
// at.
TEST_F(IconFolder, GeneratedFilesEqualTheCommittedOnesAndNothingElseIsThere) {
    std::string error;
    ASSERT_TRUE(WriteAll(temp_.string(), &error)) << error;
    std::set<std::string> generated;
    for (const auto& item : fs::directory_iterator(temp_)) {
        const std::string name = item.path().filename().string();
        generated.insert(name);
        const fs::path committed = kResFolder / name;
        ASSERT_TRUE(fs::exists(committed)) << name << " is not committed; run the update_icons target";
        EXPECT_TRUE(ReadAll(item.path()) == ReadAll(committed))
            << name << " differs from the drawing; run the update_icons target";
    }
    EXPECT_EQ(generated.size(), AllArt().size());
    for (const auto& item : fs::directory_iterator(kResFolder)) {
        const std::string ext = item.path().extension().string();
        if (ext == ".ico" || ext == ".cur") {
            EXPECT_EQ(generated.count(item.path().filename().string()), 1u)
                << item.path().filename() << " is left over from an older drawing";
        }
    }
}

// WriteAll is expected not to create the folder it is given: a missing subfolder must fail with a
// message containing "cannot write".
TEST_F(IconFolder, UnwritableFolderIsReported) {
    std::string error;
    EXPECT_FALSE(WriteAll((temp_ / "missing").string(), &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
}

// Every committed file read back with the reader: directory, headers, sizes, hot spots, and an AND
// mask that agrees with the alpha channel.
TEST(IconFiles, CommittedFilesHaveTheirForm) {
    // Icons carry type 1 and two 32-bit images, 16 then 32 pixels. Cursors carry type 2 and one
    // 32-pixel image, whose hot spot must match the art entry and lie inside the 32×32 square.
    for (const ArtEntry& e : AllArt()) {
        SCOPED_TRACE(FileNameOf(e));
        ParsedFile file;
        std::string error;
        ASSERT_TRUE(ParseIconFile(ReadAll(kResFolder / FileNameOf(e)), &file, &error)) << error;
        EXPECT_EQ(file.Type, e.Cursor ? 2 : 1);
        const std::vector<int> sizes = e.Cursor ? std::vector<int>{32} : std::vector<int>{16, 32};
        ASSERT_EQ(file.Images.size(), sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const ParsedImage& image = file.Images[i];
            EXPECT_EQ(image.Width, sizes[i]);
            EXPECT_EQ(image.Height, sizes[i]);
            EXPECT_EQ(image.BitCount, 32);
            if (e.Cursor) {
                EXPECT_EQ(image.HotX, e.HotX);
                EXPECT_EQ(image.HotY, e.HotY);
                EXPECT_TRUE(image.HotX >= 0 && image.HotX < 32 && image.HotY >= 0 && image.HotY < 32);
                // The hot spot lies on the picture, not on a see-through pixel.
                EXPECT_GT(image.Pixels.At(image.HotX, image.HotY).A, 0);
            } else {
                EXPECT_EQ(image.HotX, 1);  // planes
                EXPECT_EQ(image.HotY, 32); // bit count
            }
            // The AND mask is set exactly where alpha is below 128, and fully clear pixels must be
            // black. More than one eighth of the pixels must be fully opaque (over 32 of 256 at 16
            // pixels, over 128 of 1024 at 32), but never all of them.
            int opaque = 0;
            for (std::size_t p = 0; p < image.Mask.size(); ++p) {
                const Rgba& px = image.Pixels.Pixels[p];
                EXPECT_EQ(image.Mask[p], px.A < 128) << "pixel " << p;
                if (px.A == 0) {
                    EXPECT_TRUE(px.R == 0 && px.G == 0 && px.B == 0) << "pixel " << p;
                }
                opaque += px.A == 255 ? 1 : 0;
            }
            // Something to see, and not a filled square.
            EXPECT_GT(opaque, sizes[i] * sizes[i] / 8);
            EXPECT_LT(opaque, sizes[i] * sizes[i]);
        }
    }
}

TEST(IconFiles, ReaderRefusesDamagedFiles) {
    // The offsets follow the ICO layout: a 6-byte header (reserved, type, count), then 16 bytes
    // per directory entry. With icon 230's two images the directory ends at 6 + 2×16 = 38, and the
    // cases treat 38 onward as the first image's bitmap header. Byte 8 is the first entry's
    // palette count, 14 and 17 fall in its size field and 19 in its offset field. Bytes 38, 46, 52
    // and 54 are the header's size, height, bit count and compression.
    const Bytes good = EncodeArt(*FindArt(230, false));
    ParsedFile file;
    std::string error;
    ASSERT_TRUE(ParseIconFile(good, &file, &error)) << error;
    struct Case {
        const char* what;
        std::size_t at; // byte to change, or the length to cut to when `cut`
        std::uint8_t value;
        bool cut;
    };
    const Case cases[] = {
        {"empty", 0, 0, true},
        {"directory cut short", 4, 0, true},
        {"entries cut short", 20, 0, true},
        {"image cut short", good.size() - 1, 0, true},
        {"reserved word set", 0, 1, false},
        {"unknown type", 2, 3, false},
        {"no images", 4, 0, false},
        {"palette count set", 8, 16, false},
        {"size beyond the file", 17, 0x7F, false},
        {"offset beyond the file", 19, 0x7F, false},
        {"header size wrong", 38, 12, false},
        {"height not doubled", 46, 16, false},
        {"8 bits per pixel", 52, 8, false},
        {"compressed", 54, 3, false},
        {"entry size not header, bits and mask", 14, 0x40, false},
    };
    // Each case damages its own copy of the good file. ASSERT_NE guards that the new byte really
    // differs, so every case is a real change, and the parser must both fail and give a reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        if (c.cut) {
            bad.resize(c.at);
        } else {
            ASSERT_LT(c.at, bad.size());
            ASSERT_NE(bad[c.at], c.value);
            bad[c.at] = c.value;
        }
        error.clear();
        EXPECT_FALSE(ParseIconFile(bad, &file, &error));
        EXPECT_FALSE(error.empty());
    }
}

// The generator's list is the control center's: every icon and cursor it loads has a file, and no
// file is drawn for a resource it never loads.
TEST(IconFiles, EveryResourceTheControlCenterLoadsHasAFile) {
    // The names follow the writer's pattern, icon_<id>.ico and cursor_<id>.cur. Equal sets mean
    // nothing is drawn that is never loaded, and nothing loaded is left undrawn.
    std::set<std::string> loaded;
    for (int icon : zyrctrl::kTrayIcons) {
        loaded.insert("icon_" + std::to_string(icon) + ".ico");
    }
    loaded.insert("icon_" + std::to_string(zyrctrl::kWindowIcon) + ".ico");
    for (int cursor : zyrctrl::kGestureCursors) {
        loaded.insert("cursor_" + std::to_string(cursor) + ".cur");
    }
    std::set<std::string> drawn;
    for (const ArtEntry& e : AllArt()) {
        drawn.insert(FileNameOf(e));
    }
    EXPECT_EQ(drawn, loaded);
    for (const std::string& name : loaded) {
        EXPECT_TRUE(fs::exists(kResFolder / name)) << name;
    }
}

// Each tray icon is drawn from the state it stands for, so the control center must pick that icon
// for that state.
TEST(IconArt, TrayIconsAreDrawnFromTheStateTheyShow) {
    // Only tray-state and logo entries count here. Their number must match kTrayIconCount, so a
    // tray icon missing from the art also fails.
    int trayIcons = 0;
    for (const ArtEntry& e : AllArt()) {
        if (e.Kind == ArtKind::TrayState || e.Kind == ArtKind::Logo) {
            EXPECT_EQ(zyrctrl::TrayIconFor(e.State), e.Resource) << "state " << e.State;
            ++trayIcons;
        }
    }
    EXPECT_EQ(trayIcons, zyrctrl::kTrayIconCount);
}

// HueOf never returns Any; the rows use it to skip a point.
enum class Hue { Clear, Grey, Yellow, Blue, Red, Cyan, Other, Any };

Hue HueOf(const Rgba& p) {
    if (p.A < 128) {
        return Hue::Clear;
    }
    const int r = p.R, g = p.G, b = p.B;
    // The checks run in order, and grey comes first, for any pixel whose channels lie within 24 of
    // each other. So (220, 180, 40) is not grey, since 220 − 180 = 40, and lands in yellow. A
    // pixel matching none of the ranges is Other.
    if (std::abs(r - g) < 24 && std::abs(g - b) < 24) {
        return Hue::Grey;
    }
    if (r > 200 && g > 160 && b < 80) {
        return Hue::Yellow;
    }
    if (b > 150 && r < 80 && g < 120) {
        return Hue::Blue;
    }
    if (r > 180 && g < 80 && b < 80) {
        return Hue::Red;
    }
    if (g > 160 && b > 180 && r < 80) {
        return Hue::Cyan;
    }
    return Hue::Other;
}

// At 16 pixels, as the notification area shows them: the middle of each button bar and of the pad,
// and a point on the pad's right and bottom edges.
TEST(IconArt, TrayIconsShowTheirStateAtNotificationAreaSize) {
    struct Row {
        int icon;
        Hue left, right, centre, rightEdge, bottomEdge;
    };
    using H = Hue;
    // 230 is grey at every point. 233 to 235 turn the left bar, the right bar, then both yellow,
    // and 236 adds a blue centre. 250 adds blue at the bottom-edge point too. 232 and 231 are cyan
    // at the right and bottom points, and 228 has a red centre.
    const Row rows[] = {
        {230, H::Grey, H::Grey, H::Grey, H::Grey, H::Grey},
        {233, H::Yellow, H::Grey, H::Grey, H::Grey, H::Grey},
        {234, H::Grey, H::Yellow, H::Grey, H::Grey, H::Grey},
        {235, H::Yellow, H::Yellow, H::Grey, H::Grey, H::Grey},
        {236, H::Grey, H::Grey, H::Blue, H::Grey, H::Grey},
        {252, H::Yellow, H::Grey, H::Blue, H::Grey, H::Grey},
        {255, H::Grey, H::Yellow, H::Blue, H::Grey, H::Grey},
        {250, H::Yellow, H::Yellow, H::Blue, H::Any, H::Blue},
        {228, H::Grey, H::Grey, H::Red, H::Any, H::Any},
        {232, H::Grey, H::Grey, H::Grey, H::Cyan, H::Grey},
        {231, H::Grey, H::Grey, H::Grey, H::Grey, H::Cyan},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.icon);
        const Image image = DrawArt(*FindArt(row.icon, false), 16);
        const auto check = [&](int x, int y, Hue expected) {
            if (expected != Hue::Any) {
                EXPECT_EQ(HueOf(image.At(x, y)), expected) << x << "," << y;
            }
        };
        check(4, 13, row.left);
        check(11, 13, row.right);
        check(8, 5, row.centre);
        check(12, 4, row.rightEdge);
        check(4, 8, row.bottomEdge);
        EXPECT_EQ(HueOf(image.At(0, 0)), Hue::Clear);
    }
    // The disabled icon's prohibition ring crosses the pad.
    const Image disabled = DrawArt(*FindArt(227, false), 16);
    // The ring's pixels are not pinned to points, so only the count of red pixels, more than 20,
    // is checked.
    int red = 0;
    for (const Rgba& p : disabled.Pixels) {
        red += HueOf(p) == Hue::Red ? 1 : 0;
    }
    EXPECT_GT(red, 20);
}

// Counts the pixels of one hue, using the same HueOf thresholds as the point checks.
int Count(const Image& image, Hue hue) {
    int n = 0;
    for (const Rgba& p : image.Pixels) {
        n += HueOf(p) == hue ? 1 : 0;
    }
    return n;
}

// Blue blobs on the pad: 4-connected regions of blue pixels.
int Blobs(const Image& image) {
    // A flood fill with an explicit stack over the 4 neighbours. Pixel k is at x = k % Size, y = k
    // / Size, so Pixels is taken to hold Size × Size entries row by row. A pixel is marked seen
    // when pushed, so none is pushed twice, and each blob is counted once, when its first pixel
    // comes up in scan order.
    std::vector<int> seen(image.Pixels.size(), 0);
    int blobs = 0;
    for (int start = 0; start < static_cast<int>(image.Pixels.size()); ++start) {
        if (seen[start] != 0 || HueOf(image.Pixels[start]) != Hue::Blue) {
            continue;
        }
        ++blobs;
        std::vector<int> stack = {start};
        seen[start] = 1;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % image.Size, y = at / image.Size;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= image.Size || n[1] >= image.Size) {
                    continue;
                }
                const int k = n[1] * image.Size + n[0];
                if (seen[k] == 0 && HueOf(image.Pixels[k]) == Hue::Blue) {
                    seen[k] = 1;
                    stack.push_back(k);
                }
            }
        }
    }
    return blobs;
}

// Codes 236 to 239 must each have strictly more blue than the one before, while staying one blob.
// 243 and 247 must split into two and three blobs, and 230 must have none.
TEST(IconArt, TouchCodesGrowTheSpotAndCountTheFingers) {
    int previous = 0;
    for (int icon : {236, 237, 238, 239}) {
        SCOPED_TRACE(icon);
        const Image image = DrawArt(*FindArt(icon, false), 32);
        EXPECT_GT(Count(image, Hue::Blue), previous);
        previous = Count(image, Hue::Blue);
        EXPECT_EQ(Blobs(image), 1);
    }
    EXPECT_EQ(Blobs(DrawArt(*FindArt(243, false), 32)), 2);
    EXPECT_EQ(Blobs(DrawArt(*FindArt(247, false), 32)), 3);
    EXPECT_EQ(Blobs(DrawArt(*FindArt(230, false), 32)), 0);
}

// Alpha is compared with a tolerance of 8: cursor 184 against 186 flipped left to right, and 188
// against 183 with x and y swapped. rotateDiffers compares the two unflipped, so more than 40
// differing pixels rule out a picture that is its own mirror.
TEST(IconArt, PairedCursorsAreMirrorsAndOnlyThePlusDiffersBetweenTheMagnifiers) {
    const Image left = DrawArt(*FindArt(184, true), 32);
    const Image right = DrawArt(*FindArt(186, true), 32);
    const Image vertical = DrawArt(*FindArt(188, true), 32);
    const Image horizontal = DrawArt(*FindArt(183, true), 32);
    int mirrorMisses = 0;
    int transposeMisses = 0;
    int rotateDiffers = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const Rgba& a = left.At(x, y);
            const Rgba& b = right.At(31 - x, y);
            mirrorMisses += std::abs(a.A - b.A) > 8 ? 1 : 0;
            const Rgba& c = vertical.At(x, y);
            const Rgba& d = horizontal.At(y, x);
            transposeMisses += std::abs(c.A - d.A) > 8 ? 1 : 0;
            rotateDiffers += left.At(x, y).A != right.At(x, y).A ? 1 : 0;
        }
    }
    EXPECT_EQ(mirrorMisses, 0);
    EXPECT_EQ(transposeMisses, 0);
    EXPECT_GT(rotateDiffers, 40); // mirrored, not the same picture
    // The magnifiers 189 and 190 may differ in red only inside x 10–15, y 6–20, and they must
    // differ in more than 8 pixels there.
    const Image plus = DrawArt(*FindArt(189, true), 32);
    const Image minus = DrawArt(*FindArt(190, true), 32);
    int differ = 0;
    for (std::size_t p = 0; p < plus.Pixels.size(); ++p) {
        const int x = static_cast<int>(p % 32), y = static_cast<int>(p / 32);
        const bool differs = plus.Pixels[p].R != minus.Pixels[p].R;
        differ += differs ? 1 : 0;
        // Only the vertical stroke of the plus, inside the lens.
        if (differs) {
            EXPECT_TRUE(x >= 10 && x <= 15 && y >= 6 && y <= 20) << x << "," << y;
        }
    }
    EXPECT_GT(differ, 8);
}

// The minimum size is the 8-byte signature plus a 25-byte IHDR chunk (4 bytes length, 4 type, 13
// data, 4 CRC). The type sits at bytes 12–15, after the signature and the length field, and the
// file must end with the IEND type and its fixed CRC.
TEST(IconFiles, ContactSheetIsAPng) {
    const Bytes png = ContactSheetPng();
    ASSERT_GT(png.size(), 8u + 25u);
    const Bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    const Bytes tail = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), png.end() - 8));
}

} // namespace
} // namespace zyricons
