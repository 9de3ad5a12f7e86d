// Little-endian records written and read field by field, so that the files do not depend on the
// host's structure packing. The PNG writer uses stored (uncompressed) deflate blocks: the sheet is a
// picture for people, and a few hundred kilobytes buy freedom from a compression library.
#include "sim/icon_art/icon_files.h"

#include <array>
#include <cstdio>

namespace zyricons {
namespace {

// Writes the low byte first, so every field in the icon and cursor files comes out little-endian
// whatever the host's byte order. Only the low 16 bits of v are kept.
void Put16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Low half first, which gives four little-endian bytes: 0x00000028 becomes 28 00 00 00.
void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Big-endian, as PNG lengths, sizes and CRCs need, unlike the little-endian icon records.
void PutBe32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
    }
}

// Byte sizes of the icon directory header, of one directory entry and of a BITMAPINFOHEADER; the
// parser checks against the same values.
constexpr std::uint32_t kDirSize = 6;
constexpr std::uint32_t kEntrySize = 16;
constexpr std::uint32_t kHeaderSize = 40;
// Below this alpha a pixel counts as transparent in the AND mask.
constexpr int kMaskAlpha = 128;

// Each mask row holds one bit per pixel, padded to a whole number of 32-bit words: width 16 or 32
// gives 4 bytes, width 33 gives 8.
std::uint32_t MaskStride(int width) {
    return static_cast<std::uint32_t>((width + 31) / 32 * 4);
}

// BITMAPINFOHEADER, colour bits bottom-up, AND mask bottom-up.
Bytes EncodeBitmap(const Image& image) {
    const int n = image.Size;
    const std::uint32_t stride = MaskStride(n);
    // The colour bits plus the mask, without the header: at 16 pixels that is 16*16*4 = 1024 plus
    // 4*16 = 64, so 1088 bytes.
    const std::uint32_t imageBytes =
        static_cast<std::uint32_t>(n * n * 4) + stride * static_cast<std::uint32_t>(n);
    Bytes out;
    Put32(out, kHeaderSize);
    Put32(out, static_cast<std::uint32_t>(n));
    // Icon bitmaps give twice the real height because the colour rows and the AND mask rows are
    // stacked in one bitmap.
    Put32(out, static_cast<std::uint32_t>(2 * n)); // colour bits and mask together
    Put16(out, 1);                                 // planes
    Put16(out, 32);                                // bits per pixel
    Put32(out, 0);                                 // no compression
    Put32(out, imageBytes);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    // Rows run from the bottom of the picture up, and each pixel is written as B, G, R, A.
    for (int y = n - 1; y >= 0; --y) {
        for (int x = 0; x < n; ++x) {
            const Rgba& p = image.At(x, y);
            out.push_back(p.B);
            out.push_back(p.G);
            out.push_back(p.R);
            out.push_back(p.A);
        }
    }
    // The mask follows the colour bits, also bottom-up, with each row zero-padded to MaskStride
    // bytes.
    for (int y = n - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        for (int x = 0; x < n; ++x) {
            // A set bit marks a transparent pixel, with the leftmost pixel in the high bit: x = 9
            // sets 0x40 in byte 1.
            if (image.At(x, y).A < kMaskAlpha) {
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// type 1 icon (field pairs are planes and bit count), 2 cursor (hot spot x and y).
Bytes EncodeDirectory(int type, const std::vector<Image>& images,
                      const std::vector<std::array<int, 2>>& pairs) {
    // All bitmaps are encoded first so that their sizes are known before the entries that point at
    // them are written.
    std::vector<Bytes> bitmaps;
    for (const Image& image : images) {
        bitmaps.push_back(EncodeBitmap(image));
    }
    Bytes out;
    Put16(out, 0);
    Put16(out, static_cast<unsigned>(type));
    Put16(out, static_cast<unsigned>(images.size()));
    // The first bitmap starts right after the header and every entry; with two images that is 6 +
    // 2*16 = 38, and each later offset moves on by the size of the bitmap before it.
    std::uint32_t offset = kDirSize + kEntrySize * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int n = images[i].Size;
        // The width and height bytes hold 0 for 256 or more.
        out.push_back(static_cast<std::uint8_t>(n >= 256 ? 0 : n));
        out.push_back(static_cast<std::uint8_t>(n >= 256 ? 0 : n));
        out.push_back(0); // no palette
        out.push_back(0);
        Put16(out, static_cast<unsigned>(pairs[i][0]));
        Put16(out, static_cast<unsigned>(pairs[i][1]));
        Put32(out, static_cast<std::uint32_t>(bitmaps[i].size()));
        Put32(out, offset);
        offset += static_cast<std::uint32_t>(bitmaps[i].size());
    }
    for (const Bytes& b : bitmaps) {
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Little-endian reads over a byte buffer that the caller keeps alive. The reads do no bounds
// checks, so callers must call Has first.
class Reader {
public:
    explicit Reader(const Bytes& bytes) : bytes_(bytes) {}
    // Compares n with the bytes left after at, rather than adding at + n, so a huge offset from
    // the file cannot wrap around and pass.
    bool Has(std::size_t at, std::size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
    unsigned U8(std::size_t at) const { return bytes_[at]; }
    unsigned U16(std::size_t at) const { return bytes_[at] | (bytes_[at + 1] << 8); }
    std::uint32_t U32(std::size_t at) const {
        return U16(at) | (static_cast<std::uint32_t>(U16(at + 2)) << 16);
    }
    std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }

private:
    const Bytes& bytes_;
};

// Returns false so that callers can write return Fail(...). A null error is allowed and leaves
// nothing behind.
bool Fail(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

// Standard CRC-32 over data from index from to the end, as PNG chunks use it.
std::uint32_t Crc32(const Bytes& data, std::size_t from) {
    // The lookup table is built once, on the first call, and reused by every later call.
    static const auto kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            table[n] = c;
        }
        return table;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < data.size(); ++i) {
        crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// The CRC covers the four type bytes and the data but not the length field, which is why the type
// and data are first joined into body. type must point at four readable characters.
void PngChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBe32(out, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBe32(out, Crc32(body, 0));
}

// ---- Contact sheet -------------------------------------------------------------------------------

// Digits 3 x 5, one row per byte, bit 2 the left column.
const std::uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// An opaque RGBA canvas that starts out white. Writes through Set that fall outside it are
// dropped.
class Sheet {
public:
    Sheet(int w, int h) : w_(w), h_(h) {
        pixels_.assign(static_cast<std::size_t>(w * h), Rgba{255, 255, 255, 255});
    }
    void Set(int x, int y, Rgba c) {
        if (x >= 0 && y >= 0 && x < w_ && y < h_) {
            pixels_[static_cast<std::size_t>(y * w_ + x)] = c;
        }
    }
    // Unlike Set, Get does no bounds check; Blit checks the right and bottom edges before calling
    // it.
    Rgba Get(int x, int y) const { return pixels_[static_cast<std::size_t>(y * w_ + x)]; }
    void Box(int x, int y, int w, int h, Rgba c) {
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                Set(x + i, y + j, c);
            }
        }
    }
    // The picture laid over the sheet, each pixel as a `scale` square.
    void Blit(const Image& image, int x, int y, int scale) {
        // Nearest-neighbour scaling: each source pixel fills a scale by scale square, so at scale
        // 4 the pixel (1, 0) covers x 4 to 7 and y 0 to 3.
        for (int j = 0; j < image.Size * scale; ++j) {
            for (int i = 0; i < image.Size * scale; ++i) {
                const Rgba& p = image.At(i / scale, j / scale);
                if (x + i >= w_ || y + j >= h_) {
                    continue;
                }
                const Rgba d = Get(x + i, y + j);
                const auto mix = [&](std::uint8_t s, std::uint8_t t) {
                    // Straight-alpha blend over the opaque sheet, rounded to nearest: s = 255, t =
                    // 0 and A = 128 give (32640 + 127) / 255 = 128.
                    return static_cast<std::uint8_t>((s * p.A + t * (255 - p.A) + 127) / 255);
                };
                Set(x + i, y + j, Rgba{mix(p.R, d.R), mix(p.G, d.G), mix(p.B, d.B), 255});
            }
        }
    }
    // Draws value in decimal from the 3 x 5 digit table, scale pixels to a dot, in a fixed dark
    // grey.
    void Number(int value, int x, int y, int scale) {
        const std::string text = std::to_string(value);
        for (std::size_t k = 0; k < text.size(); ++k) {
            const int d = text[k] - '0';
            for (int row = 0; row < 5; ++row) {
                for (int col = 0; col < 3; ++col) {
                    if ((kDigits[d][row] >> (2 - col) & 1) != 0) {
                        // Each digit takes four columns, three for the glyph and one for the gap,
                        // so the k-th digit starts 4*scale*k to the right.
                        Box(x + static_cast<int>(k) * 4 * scale + col * scale, y + row * scale, scale, scale,
                            Rgba{0x22, 0x22, 0x22, 255});
                    }
                }
            }
        }
    }
    Bytes Png() const { return EncodePng(w_, h_, pixels_); }

private:
    int w_;
    int h_;
    std::vector<Rgba> pixels_;
};

// The grounds that each picture is checked against on the sheet; the 16-pixel icons are also shown
// on the third one.
constexpr Rgba kLight{0xEE, 0xEE, 0xEE, 255};
constexpr Rgba kDark{0x20, 0x24, 0x2A, 255};
constexpr Rgba kTaskbarBlue{0x1F, 0x3A, 0x60, 255};

} // namespace

// Resource 173 as an icon becomes icon_173.ico; resource 189 as a cursor becomes cursor_189.cur.
std::string FileNameOf(const ArtEntry& entry) {
    return (entry.Cursor ? "cursor_" : "icon_") + std::to_string(entry.Resource) +
           (entry.Cursor ? ".cur" : ".ico");
}

Bytes EncodeIcon(const std::vector<Image>& images) {
    // In icon entries the pair holds planes and bit count, here 1 and 32 for every image.
    std::vector<std::array<int, 2>> pairs(images.size(), {1, 32});
    return EncodeDirectory(1, images, pairs);
}

Bytes EncodeCursor(const Image& image, int hotX, int hotY) {
    // A cursor file holds a single image, and its entry pair holds the hot spot instead of the
    // planes and bit count.
    return EncodeDirectory(2, {image}, {{hotX, hotY}});
}

// Cursors are drawn once, at kCursorSize. Icons get one image for each size in kIconSizes, in that
// order, all in one file.
Bytes EncodeArt(const ArtEntry& entry) {
    if (entry.Cursor) {
        return EncodeCursor(DrawArt(entry, kCursorSize), entry.HotX, entry.HotY);
    }
    std::vector<Image> images;
    for (int size : kIconSizes) {
        images.push_back(DrawArt(entry, size));
    }
    return EncodeIcon(images);
}

bool ParseIconFile(const Bytes& bytes, ParsedFile* out, std::string* error) {
    // out is cleared first. On a failure it keeps the images of the entries read before the
    // failing one.
    const Reader r(bytes);
    *out = ParsedFile{};
    if (!r.Has(0, kDirSize)) {
        return Fail(error, "shorter than its directory header");
    }
    if (r.U16(0) != 0 || (r.U16(2) != 1 && r.U16(2) != 2)) {
        return Fail(error, "not an icon or cursor directory");
    }
    out->Type = static_cast<int>(r.U16(2));
    const unsigned count = r.U16(4);
    // An empty directory is refused, and the whole entry table must lie in the file before any
    // entry is read.
    if (count == 0 || !r.Has(kDirSize, static_cast<std::size_t>(count) * kEntrySize)) {
        return Fail(error, "directory entries missing");
    }
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = kDirSize + static_cast<std::size_t>(i) * kEntrySize;
        ParsedImage image;
        // A size byte of 0 stands for 256, matching how EncodeDirectory writes sizes of 256 or
        // more.
        image.Width = r.U8(e) == 0 ? 256 : static_cast<int>(r.U8(e));
        image.Height = r.U8(e + 1) == 0 ? 256 : static_cast<int>(r.U8(e + 1));
        // These two fields are read as the hot spot for both types; in icon entries they are the
        // planes and the bit count instead.
        image.HotX = static_cast<int>(r.U16(e + 4));
        image.HotY = static_cast<int>(r.U16(e + 6));
        const std::uint32_t size = r.U32(e + 8);
        const std::uint32_t offset = r.U32(e + 12);
        if (r.U8(e + 2) != 0 || r.U8(e + 3) != 0) {
            return Fail(error, "entry " + std::to_string(i) + ": palette count or reserved byte set");
        }
        // Has only proves that the bytes from offset to offset + size exist. The size checks below
        // make sure the header, colour bits and mask all fit inside them, which keeps every later
        // U8 read within the buffer.
        if (!r.Has(offset, size) || size < kHeaderSize) {
            return Fail(error, "entry " + std::to_string(i) + ": image outside the file");
        }
        // The header must be 40 bytes, give the entry's width, twice its height (colour and mask
        // stacked), one plane and no compression.
        if (r.U32(offset) != kHeaderSize || r.I32(offset + 4) != image.Width ||
            r.I32(offset + 8) != 2 * image.Height || r.U16(offset + 12) != 1 || r.U32(offset + 16) != 0) {
            return Fail(error, "entry " + std::to_string(i) + ": bitmap header does not match its entry");
        }
        image.BitCount = static_cast<int>(r.U16(offset + 14));
        if (image.BitCount != 32 || image.Width != image.Height) {
            return Fail(error, "entry " + std::to_string(i) + ": not a square 32-bit image");
        }
        const int n = image.Width;
        const std::size_t colourBytes = static_cast<std::size_t>(n) * n * 4;
        const std::size_t maskBytes = static_cast<std::size_t>(MaskStride(n)) * n;
        // Only the exact layout EncodeBitmap writes is accepted. At 32 pixels that is 40 + 4096 +
        // 128 = 4264 bytes.
        if (size != kHeaderSize + colourBytes + maskBytes) {
            return Fail(error, "entry " + std::to_string(i) + ": size is not header, colour bits and mask");
        }
        image.Pixels.Size = n;
        image.Pixels.Pixels.assign(static_cast<std::size_t>(n * n), Rgba{});
        image.Mask.assign(static_cast<std::size_t>(n * n), false);
        const std::size_t bits = offset + kHeaderSize;
        for (int y = 0; y < n; ++y) {
            // Turns the bottom-up file rows back into top-down rows, and B, G, R, A back into
            // Rgba.
            const std::size_t row = bits + static_cast<std::size_t>(n - 1 - y) * n * 4;
            for (int x = 0; x < n; ++x) {
                const std::size_t at = row + static_cast<std::size_t>(x) * 4;
                image.Pixels.Pixels[static_cast<std::size_t>(y * n + x)] =
                    Rgba{static_cast<std::uint8_t>(r.U8(at + 2)), static_cast<std::uint8_t>(r.U8(at + 1)),
                         static_cast<std::uint8_t>(r.U8(at)), static_cast<std::uint8_t>(r.U8(at + 3))};
            }
            // The mask comes after all the colour rows, is also bottom-up, and is read back as
            // true wherever the transparency bit is set.
            const std::size_t maskRow =
                bits + colourBytes + static_cast<std::size_t>(n - 1 - y) * MaskStride(n);
            for (int x = 0; x < n; ++x) {
                image.Mask[static_cast<std::size_t>(y * n + x)] =
                    (r.U8(maskRow + static_cast<std::size_t>(x / 8)) & (0x80u >> (x % 8))) != 0;
            }
        }
        out->Images.push_back(std::move(image));
    }
    return true;
}

// Writes an 8-bit RGBA PNG whose single IDAT holds a zlib stream of stored deflate blocks. pixels
// must hold width * height entries, row by row from the top.
Bytes EncodePng(int width, int height, const std::vector<Rgba>& pixels) {
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    Bytes raw;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Each scanline starts with a filter-type byte, so a row is 1 + 4*width bytes: 3961 for
        // the 990-pixel-wide sheet.
        raw.push_back(0); // no filter
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgba& p = pixels[y * w + x];
            raw.insert(raw.end(), {p.R, p.G, p.B, p.A});
        }
    }
    // zlib header with no preset dictionary; since the blocks are stored, the level it names does
    // not change the data.
    Bytes z = {0x78, 0x01};
    // Adler-32 of the uncompressed data, which zlib puts after the deflate blocks.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    std::size_t at = 0;
    // do/while so that even empty data gets one final block of length 0. Stored blocks hold at
    // most 65535 bytes each.
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        // The first bit of the block header marks the last block, and the type bits are zero,
        // meaning stored. LEN and its ones' complement NLEN follow.
        z.push_back(at + n == raw.size() ? 1 : 0);
        Put16(z, static_cast<unsigned>(n));
        Put16(z, static_cast<unsigned>(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // The Adler-32 value is written big-endian, as zlib needs.
    PutBe32(z, (b << 16) | a);
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    PutBe32(header, w);
    PutBe32(header, h);
    // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace methods all 0.
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", z);
    PngChunk(out, "IEND", {});
    return out;
}

// Cells are laid out three to a row in AllArt order, and each cell gets a grey rule along its
// bottom edge.
Bytes ContactSheetPng() {
    // A cell: number; 16 px on light, dark and taskbar grounds; 32 px on light and dark; 16 px at 4x;
    // 32 px at 2x (cursors: 32 px on both grounds, at 2x on each, the hot spot marked red).
    constexpr int kCellW = 330, kCellH = 76, kColumns = 3;
    const auto& art = AllArt();
    // Rounds up, so 40 pictures need 14 rows.
    const int rows = static_cast<int>((art.size() + kColumns - 1) / kColumns);
    Sheet s(kCellW * kColumns, kCellH * rows);
    for (std::size_t k = 0; k < art.size(); ++k) {
        const ArtEntry& e = art[k];
        const int x = static_cast<int>(k % kColumns) * kCellW;
        const int y = static_cast<int>(k / kColumns) * kCellH;
        s.Box(x, y + kCellH - 1, kCellW, 1, Rgba{0xCC, 0xCC, 0xCC, 255});
        s.Number(e.Resource, x + 4, y + 6, 2);
        if (e.Cursor) {
            const Image image = DrawArt(e, kCursorSize);
            s.Box(x + 40, y + 4, 34, 34, kLight);
            s.Blit(image, x + 41, y + 5, 1);
            s.Box(x + 40, y + 38, 34, 34, kDark);
            s.Blit(image, x + 41, y + 39, 1);
            for (int g = 0; g < 2; ++g) {
                const int gx = x + 80 + g * 70;
                s.Box(gx, y + 4, 66, 66, g == 0 ? kLight : kDark);
                s.Blit(image, gx + 1, y + 5, 2);
                // Marks the hot spot as a 2 x 2 red square, matching the 2x scale of the cursor
                // drawn under it.
                s.Box(gx + 1 + e.HotX * 2, y + 5 + e.HotY * 2, 2, 2, Rgba{255, 0, 0, 255});
            }
            continue;
        }
        // Icons are drawn at 16 and 32 pixels and shown at 1x, with the 16-pixel one also at 4x
        // and the 32-pixel one at 2x, which brings both to 64 pixels.
        const Image small = DrawArt(e, 16);
        const Image large = DrawArt(e, 32);
        const Rgba grounds[3] = {kLight, kDark, kTaskbarBlue};
        for (int g = 0; g < 3; ++g) {
            s.Box(x + 40, y + 4 + g * 23, 20, 20, grounds[g]);
            s.Blit(small, x + 42, y + 6 + g * 23, 1);
        }
        s.Box(x + 64, y + 4, 36, 36, kLight);
        s.Blit(large, x + 66, y + 6, 1);
        s.Box(x + 64, y + 40, 36, 34, kDark);
        s.Blit(large, x + 66, y + 41, 1);
        s.Box(x + 104, y + 4, 68, 68, kLight);
        s.Blit(small, x + 106, y + 6, 4);
        s.Box(x + 176, y + 4, 68, 68, kLight);
        s.Blit(large, x + 178, y + 6, 2);
    }
    return s.Png();
}

// Writes one file for each entry in AllArt into folder, named by FileNameOf. It stops at the first
// failure, so any files written before it stay.
bool WriteAll(const std::string& folder, std::string* error) {
    for (const ArtEntry& e : AllArt()) {
        const std::string path = folder + "/" + FileNameOf(e);
        const Bytes bytes = EncodeArt(e);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            return Fail(error, "cannot write " + path);
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // The close is checked as well as the write, because buffered bytes may only fail to reach
        // the file when it is closed.
        const bool closed = std::fclose(f) == 0;
        if (!written || !closed) {
            return Fail(error, "cannot write " + path);
        }
    }
    return true;
}

} // namespace zyricons
