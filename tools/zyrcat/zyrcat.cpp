// zyrcat: writes the driver package's catalog, the file Windows checks the package's files against
// before Plug and Play installs them.
//
//   zyrcat OUT.cat OSATTR FILE...
//
// A catalog is a PKCS #7 SignedData whose content is a certificate trust list (CTL): one entry per
// member file, tagged with the file's SHA-256 hash written as upper-case hexadecimal (UTF-16LE),
// carrying the file's name, the subject interface package that hashes it, and the hash itself in an
// indirect-data record. A PE image (driver, DLL, program) is hashed as Authenticode hashes it: the
// whole file except its checksum field, its certificate-table directory entry and the certificate
// table itself, so the catalog stays valid when the image carries its own signature too. Any other
// file (the INF) is hashed whole. The catalog is written without a signer; the build signs it
// afterwards like every image. OSATTR is the catalog's operating-system attribute ("2:10.0").
//
// The DER is written here byte by byte; a few helpers build tag-length-value records. Host build
// only (Linux); SHA-256 comes from OpenSSL.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Tlv(std::uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    const std::size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        Bytes length;
        for (std::size_t v = n; v != 0; v >>= 8) {
            length.insert(length.begin(), static_cast<std::uint8_t>(v & 0xFF));
        }
        out.push_back(static_cast<std::uint8_t>(0x80 | length.size()));
        out.insert(out.end(), length.begin(), length.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes Sequence(std::initializer_list<Bytes> parts) {
    return Tlv(0x30, Cat(parts));
}
Bytes Set(std::initializer_list<Bytes> parts) {
    return Tlv(0x31, Cat(parts));
}
Bytes OctetString(const Bytes& b) {
    return Tlv(0x04, b);
}
Bytes Null() {
    return Bytes{0x05, 0x00};
}
Bytes Explicit(int n, const Bytes& inner) {
    return Tlv(static_cast<std::uint8_t>(0xA0 | n), inner);
}

Bytes Integer(std::uint32_t v) {
    Bytes content;
    do {
        content.insert(content.begin(), static_cast<std::uint8_t>(v & 0xFF));
        v >>= 8;
    } while (v != 0);
    if (content[0] & 0x80) {
        content.insert(content.begin(), 0x00);
    }
    return Tlv(0x02, content);
}

Bytes Oid(const std::string& dotted) {
    std::vector<std::uint32_t> arcs;
    std::size_t start = 0;
    while (start <= dotted.size()) {
        const std::size_t dot = dotted.find('.', start);
        arcs.push_back(static_cast<std::uint32_t>(std::stoul(dotted.substr(start, dot - start))));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    Bytes content{static_cast<std::uint8_t>(arcs[0] * 40 + arcs[1])};
    for (std::size_t i = 2; i < arcs.size(); ++i) {
        Bytes base128;
        std::uint32_t v = arcs[i];
        base128.insert(base128.begin(), static_cast<std::uint8_t>(v & 0x7F));
        for (v >>= 7; v != 0; v >>= 7) {
            base128.insert(base128.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
        }
        content.insert(content.end(), base128.begin(), base128.end());
    }
    return Tlv(0x06, content);
}

// UTF-16 big-endian, as a BMPString holds it (ASCII text only).
Bytes Bmp(const std::string& text) {
    Bytes b;
    for (char c : text) {
        b.push_back(0);
        b.push_back(static_cast<std::uint8_t>(c));
    }
    return Tlv(0x1E, b);
}

// UTF-16 little-endian with a terminating zero, as the catalog's name-value records hold text.
Bytes Utf16Le(const std::string& text, bool terminated) {
    Bytes b;
    for (char c : text) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(0);
    }
    if (terminated) {
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

// The catalog's fixed identifiers.
const char* const kSignedData = "1.2.840.113549.1.7.2";
const char* const kSha256 = "2.16.840.1.101.3.4.2.1";
const char* const kCtl = "1.3.6.1.4.1.311.10.1";
const char* const kCatalogList = "1.3.6.1.4.1.311.12.1.1";
const char* const kCatalogListMember2 = "1.3.6.1.4.1.311.12.1.3";
const char* const kNameValue = "1.3.6.1.4.1.311.12.2.1";
const char* const kMemberInfo = "1.3.6.1.4.1.311.12.2.2";
const char* const kIndirectData = "1.3.6.1.4.1.311.2.1.4";
const char* const kPeImageData = "1.3.6.1.4.1.311.2.1.15";
const char* const kFlatData = "1.3.6.1.4.1.311.2.1.25";
// Subject interface packages: PE images, and flat files.
const char* const kPeSip = "{C689AAB8-8E78-11D0-8C47-00C04FC295EE}";
const char* const kFlatSip = "{DE351A42-8E59-11D0-8C47-00C04FC295EE}";
// CRYPTCAT_ATTR_AUTHENTICATED | CRYPTCAT_ATTR_NAMEASCII | CRYPTCAT_ATTR_DATAASCII
constexpr std::uint32_t kAttrFlags = 0x10010001;

std::uint32_t Le16(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The Authenticode hash of a PE image; false when `file` is no PE image this tool understands.
bool PeHash(const Bytes& file, Bytes* hash) {
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') {
        return false;
    }
    const std::size_t pe = Le32(file, 0x3C);
    if (pe + 24 > file.size() || Le32(file, pe) != 0x00004550) {
        return false;
    }
    const std::size_t optional = pe + 24;
    if (optional + 2 > file.size()) {
        return false;
    }
    const std::uint32_t magic = Le16(file, optional);
    if (magic != 0x10B && magic != 0x20B) {
        return false;
    }
    const std::size_t checksum = optional + 64;
    const std::size_t certEntry = optional + (magic == 0x20B ? 144 : 128);
    if (certEntry + 8 > file.size()) {
        return false;
    }
    const std::size_t certOffset = Le32(file, certEntry);
    const std::size_t certSize = Le32(file, certEntry + 4);
    std::size_t end = file.size();
    if (certOffset != 0 && certSize != 0) {
        if (certOffset > file.size() || certOffset + certSize != file.size()) {
            return false; // the certificate table must be the file's end
        }
        end = certOffset;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    EVP_DigestUpdate(ctx, file.data(), checksum);
    EVP_DigestUpdate(ctx, file.data() + checksum + 4, certEntry - (checksum + 4));
    EVP_DigestUpdate(ctx, file.data() + certEntry + 8, end - (certEntry + 8));
    // An unsigned image whose length is not a multiple of 8 is hashed as if padded with zeros, as
    // signing pads it before it appends the certificate table.
    if (certOffset == 0 && end % 8 != 0) {
        const std::uint8_t zeros[8] = {};
        EVP_DigestUpdate(ctx, zeros, 8 - end % 8);
    }
    hash->resize(32);
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, hash->data(), &length);
    EVP_MD_CTX_free(ctx);
    return true;
}

Bytes FlatHash(const Bytes& file) {
    Bytes hash(32);
    unsigned int length = 0;
    EVP_Digest(file.data(), file.size(), hash.data(), &length, EVP_sha256(), nullptr);
    return hash;
}

std::string Hex(const Bytes& b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t v : b) {
        s.push_back(digits[v >> 4]);
        s.push_back(digits[v & 0x0F]);
    }
    return s;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return name;
}

Bytes NameValue(const std::string& name, const std::string& value) {
    return Sequence({Oid(kNameValue),
                     Set({Sequence({Bmp(name), Integer(kAttrFlags), OctetString(Utf16Le(value, true))})})});
}

// One trusted subject: the tag, and the member's name, its subject interface package and its hash.
Bytes Member(const std::string& path, const Bytes& file) {
    Bytes hash;
    const bool pe = PeHash(file, &hash);
    if (!pe) {
        hash = FlatHash(file);
    }
    // SpcLink of the obsolete form that catalogs carry: file [2] { unicode [0] "<<<Obsolete>>>" }.
    Bytes obsoleteText = Utf16Le("<<<Obsolete>>>", false);
    for (std::size_t i = 0; i + 1 < obsoleteText.size(); i += 2) {
        std::swap(obsoleteText[i], obsoleteText[i + 1]); // big-endian, as a BMPString
    }
    const Bytes link = Tlv(0xA2, Tlv(0x80, obsoleteText));
    const Bytes data =
        pe ? Sequence({Oid(kPeImageData), Sequence({Tlv(0x03, Bytes{0x00}), Explicit(0, link)})})
           : Sequence({Oid(kFlatData), link});
    const Bytes indirect = Sequence({data, Sequence({Sequence({Oid(kSha256), Null()}), OctetString(hash)})});
    const Bytes attributes = Set({
        NameValue("File", BaseName(path)),
        Sequence({Oid(kMemberInfo), Set({Sequence({Bmp(pe ? kPeSip : kFlatSip), Integer(512)})})}),
        Sequence({Oid(kIndirectData), Set({indirect})}),
    });
    return Sequence({OctetString(Utf16Le(Hex(hash), true)), attributes});
}

bool ReadFile(const std::string& path, Bytes* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: zyrcat OUT.cat OSATTR FILE...\n");
        return 2;
    }
    Bytes members;
    for (int i = 3; i < argc; ++i) {
        Bytes file;
        if (!ReadFile(argv[i], &file)) {
            std::fprintf(stderr, "zyrcat: cannot read %s\n", argv[i]);
            return 1;
        }
        const Bytes m = Member(argv[i], file);
        members.insert(members.end(), m.begin(), m.end());
    }
    // The list identifier is derived from the members, so the same files give the same catalog;
    // so is the time, which is fixed.
    const Bytes membersHash = FlatHash(members);
    const Bytes listId(membersHash.begin(), membersHash.begin() + 16);
    const Bytes thisUpdate =
        Tlv(0x17, Bytes{'2', '6', '1', '2', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'});
    const Bytes extensions = Explicit(0, Sequence({NameValue("OSAttr", argv[2])}));
    const Bytes ctl = Sequence({
        Sequence({Oid(kCatalogList)}),
        OctetString(listId),
        thisUpdate,
        Sequence({Oid(kCatalogListMember2), Null()}),
        Tlv(0x30, members),
        extensions,
    });
    const Bytes signedData = Sequence({
        Integer(1),
        Set({Sequence({Oid(kSha256), Null()})}),
        Sequence({Oid(kCtl), Explicit(0, ctl)}),
        Tlv(0x31, Bytes{}),
    });
    const Bytes catalog = Sequence({Oid(kSignedData), Explicit(0, signedData)});
    const std::string temp = std::string(argv[1]) + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(catalog.data()),
                  static_cast<std::streamsize>(catalog.size()));
        if (!out) {
            std::fprintf(stderr, "zyrcat: cannot write %s\n", temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "zyrcat: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
