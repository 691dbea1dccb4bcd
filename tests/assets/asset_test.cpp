// Reads the committed assets (icon font, window icon, executable and desktop
// icons) and checks the facts the program relies on when it embeds or installs
// them. The formats are parsed here just far enough for that, without any font
// or image library.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_asset(const std::string& name) {
    std::ifstream in(std::string(NABRI_ASSETS_DIR) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + name);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads past the end throw, which GoogleTest reports as a failure.
std::uint32_t be(const Bytes& d, std::size_t at, int width) {
    if (at + static_cast<std::size_t>(width) > d.size()) throw std::out_of_range("read past the end");
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | d[at + static_cast<std::size_t>(i)];
    return v;
}
std::uint32_t be16(const Bytes& d, std::size_t at) { return be(d, at, 2); }
std::uint32_t be32(const Bytes& d, std::size_t at) { return be(d, at, 4); }
std::uint32_t le(const Bytes& d, std::size_t at, int width) {
    if (at + static_cast<std::size_t>(width) > d.size()) throw std::out_of_range("read past the end");
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | d[at + static_cast<std::size_t>(i)];
    return v;
}

// ---------------------------------------------------------------------------
// TrueType

struct Table {
    std::uint32_t checksum;
    std::size_t offset;
    std::size_t length;
};

class Font {
public:
    explicit Font(Bytes data) : data_(std::move(data)) {
        const std::size_t count = be16(data_, 4);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t rec = 12 + 16 * i;
            std::string tag(data_.begin() + static_cast<std::ptrdiff_t>(rec),
                            data_.begin() + static_cast<std::ptrdiff_t>(rec + 4));
            tables_[tag] = {be32(data_, rec + 4), be32(data_, rec + 8), be32(data_, rec + 12)};
        }
    }

    const Bytes& data() const { return data_; }
    const std::map<std::string, Table>& tables() const { return tables_; }

    std::size_t table(const std::string& tag) const {
        auto it = tables_.find(tag);
        if (it == tables_.end()) throw std::runtime_error("no " + tag + " table");
        return it->second.offset;
    }

    // A Windows (platform 3, Unicode BMP, US English) name record, as ASCII.
    std::string name(std::uint32_t name_id) const {
        const std::size_t base = table("name");
        const std::size_t count = be16(data_, base + 2);
        const std::size_t strings = base + be16(data_, base + 4);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t rec = base + 6 + 12 * i;
            if (be16(data_, rec) != 3 || be16(data_, rec + 2) != 1 || be16(data_, rec + 4) != 0x409 ||
                be16(data_, rec + 6) != name_id) {
                continue;
            }
            const std::size_t length = be16(data_, rec + 8);
            const std::size_t at = strings + be16(data_, rec + 10);
            std::string text;
            for (std::size_t k = 0; k < length; k += 2) {
                const std::uint32_t unit = be16(data_, at + k);
                if (unit > 0x7F) throw std::runtime_error("name is not ASCII");
                text += static_cast<char>(unit);
            }
            return text;
        }
        return "<missing>";
    }

    // Every format 4 subtable's mapping to glyphs other than the missing glyph;
    // any other format fails, since it could map further code points.
    std::vector<std::map<std::uint32_t, std::uint32_t>> character_maps() const {
        const std::size_t base = table("cmap");
        const std::size_t count = be16(data_, base + 2);
        std::vector<std::map<std::uint32_t, std::uint32_t>> maps;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t sub = base + be32(data_, base + 4 + 8 * i + 4);
            const std::uint32_t format = be16(data_, sub);
            if (format != 4) throw std::runtime_error("cmap subtable format " + std::to_string(format));
            maps.push_back(format4(sub));
        }
        return maps;
    }

    std::uint32_t glyph_count() const { return be16(data_, table("maxp") + 4); }

    // Glyph names from a format 2 post table.
    std::vector<std::string> glyph_names() const {
        const std::size_t base = table("post");
        if (be32(data_, base) != 0x00020000) throw std::runtime_error("post table is not format 2");
        const std::size_t count = be16(data_, base + 32);
        std::vector<std::uint32_t> indices;
        for (std::size_t i = 0; i < count; ++i) indices.push_back(be16(data_, base + 34 + 2 * i));
        std::vector<std::string> stored;
        for (std::size_t at = base + 34 + 2 * count; at < base + tables_.at("post").length;) {
            const std::size_t length = be(data_, at, 1);
            stored.emplace_back(data_.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                data_.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
            at += 1 + length;
        }
        // The two standard Macintosh names this font uses; post format 2
        // refers to them by index instead of storing them.
        const std::map<std::uint32_t, std::string> standard{{0, ".notdef"}, {14, "plus"}};
        std::vector<std::string> names;
        for (const std::uint32_t index : indices) {
            if (index >= 258) {
                names.push_back(index - 258 < stored.size() ? stored[index - 258] : "<out of range>");
            } else {
                names.push_back(standard.contains(index) ? standard.at(index)
                                                         : "<standard name " + std::to_string(index) + ">");
            }
        }
        return names;
    }

private:
    std::map<std::uint32_t, std::uint32_t> format4(std::size_t sub) const {
        const std::size_t segments = be16(data_, sub + 6) / 2;
        const std::size_t ends = sub + 14;
        const std::size_t starts = ends + 2 * segments + 2;
        const std::size_t deltas = starts + 2 * segments;
        const std::size_t range_offsets = deltas + 2 * segments;
        std::map<std::uint32_t, std::uint32_t> map;
        for (std::size_t s = 0; s < segments; ++s) {
            const std::uint32_t end = be16(data_, ends + 2 * s);
            const std::uint32_t delta = be16(data_, deltas + 2 * s);
            const std::size_t range_at = range_offsets + 2 * s;
            const std::uint32_t range_offset = be16(data_, range_at);
            for (std::uint32_t c = be16(data_, starts + 2 * s); c <= end && c != 0xFFFF; ++c) {
                std::uint32_t glyph = 0;
                if (range_offset == 0) {
                    glyph = (c + delta) & 0xFFFF;
                } else {
                    const std::uint32_t stored =
                        be16(data_, range_at + range_offset + 2 * (c - be16(data_, starts + 2 * s)));
                    glyph = stored == 0 ? 0 : (stored + delta) & 0xFFFF;
                }
                if (glyph != 0) map[c] = glyph;
            }
        }
        return map;
    }

    Bytes data_;
    std::map<std::string, Table> tables_;
};

std::uint32_t sum_words(const Bytes& d, std::size_t at, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < length ? d.at(at + i + k) : 0u);
        sum += word;
    }
    return sum;
}

class IconFont : public ::testing::Test {
protected:
    Font font{read_asset("nabri-icons.ttf")};
};

TEST_F(IconFont, HasTheEmbeddedSize) { EXPECT_EQ(font.data().size(), 7492u); }

TEST_F(IconFont, IsAnIntactTrueTypeFont) {
    EXPECT_EQ(be32(font.data(), 0), 0x00010000u) << "not a TrueType outline font";
    for (const char* tag : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "OS/2", "post"}) {
        EXPECT_TRUE(font.tables().contains(tag)) << tag;
    }
    for (const auto& [tag, table] : font.tables()) {
        ASSERT_LE(table.offset + table.length, font.data().size()) << tag;
        std::uint32_t sum = sum_words(font.data(), table.offset, table.length);
        // head's own checksum is taken with its checkSumAdjustment field zeroed.
        if (tag == "head") sum -= be32(font.data(), table.offset + 8);
        EXPECT_EQ(sum, table.checksum) << tag;
    }
    // The whole file, head's adjustment included, sums to this constant.
    EXPECT_EQ(sum_words(font.data(), 0, font.data().size()), 0xB1B0AFBAu);
}

TEST_F(IconFont, IsNamedNabriIconsRegular) {
    EXPECT_EQ(font.name(1), "nabri-icons");
    EXPECT_EQ(font.name(2), "Regular");
}

TEST_F(IconFont, MapsExactlyTheSevenCodePointsToTheirNamedGlyphs) {
    const std::map<std::uint32_t, std::string> expected{
        {0x002B, "plus"}, {0x2191, "up-big"},        {0x2193, "down-big"}, {0x2699, "cog"},
        {0x270E, "pencil"}, {0xF164, "thumbs-up-alt"}, {0xF1F8, "trash"},
    };
    const auto names = font.glyph_names();
    ASSERT_EQ(names.size(), font.glyph_count());
    EXPECT_EQ(names.at(0), ".notdef");

    const auto maps = font.character_maps();
    ASSERT_FALSE(maps.empty());
    for (const auto& map : maps) {
        std::map<std::uint32_t, std::string> named;
        for (const auto& [code_point, glyph] : map) {
            named[code_point] = glyph < names.size() ? names[glyph] : "<no such glyph>";
        }
        EXPECT_EQ(named, expected);
    }
}

// ---------------------------------------------------------------------------
// PNG

std::uint32_t crc32(const Bytes& d, std::size_t at, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= d.at(at + i);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

const std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool starts_with_png_signature(const Bytes& d, std::size_t at = 0) {
    return d.size() >= at + 8 && std::equal(png_signature.begin(), png_signature.end(), d.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(WindowIcon, IsA200PixelRgbaPngOfTheEmbeddedSize) {
    const Bytes png = read_asset("nabri-icon.png");
    EXPECT_EQ(png.size(), 9556u);
    ASSERT_TRUE(starts_with_png_signature(png));
    ASSERT_EQ(be32(png, 8), 13u);
    ASSERT_EQ(be32(png, 12), 0x49484452u) << "first chunk is not IHDR";
    EXPECT_EQ(be32(png, 16), 200u) << "width";
    EXPECT_EQ(be32(png, 20), 200u) << "height";
    EXPECT_EQ(png.at(24), 8) << "bit depth";
    EXPECT_EQ(png.at(25), 6) << "colour type (RGBA)";
    EXPECT_EQ(png.at(26), 0) << "compression";
    EXPECT_EQ(png.at(27), 0) << "filter method";
    EXPECT_EQ(png.at(28), 0) << "interlace";
}

TEST(WindowIcon, ChunksAreIntactAndEndWithIend) {
    const Bytes png = read_asset("nabri-icon.png");
    std::size_t at = 8;
    std::vector<std::string> kinds;
    while (at < png.size()) {
        const std::size_t length = be32(png, at);
        kinds.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        EXPECT_EQ(be32(png, at + 8 + length), crc32(png, at + 4, length + 4)) << "CRC of " << kinds.back();
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size());
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), "IEND");
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "IDAT"), kinds.end());
}

TEST(DesktopIcons, EveryHicolorSizeIsAnRgbaPngOfThatSize) {
    for (const std::uint32_t size : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        SCOPED_TRACE(dir);
        const Bytes png = read_asset("hicolor/" + dir + "/apps/com.morrowfen.Nabri.png");
        ASSERT_TRUE(starts_with_png_signature(png));
        ASSERT_EQ(be32(png, 12), 0x49484452u) << "first chunk is not IHDR";
        EXPECT_EQ(be32(png, 16), size) << "width";
        EXPECT_EQ(be32(png, 20), size) << "height";
        EXPECT_EQ(png.at(24), 8) << "bit depth";
        EXPECT_EQ(png.at(25), 6) << "colour type (RGBA)";
    }
}

// ---------------------------------------------------------------------------
// ICO

TEST(ExecutableIcon, HoldsOne200PixelImageAt32BitsAmongIntactEntries) {
    const Bytes ico = read_asset("nabri.ico");
    ASSERT_EQ(le(ico, 0, 2), 0u);
    ASSERT_EQ(le(ico, 2, 2), 1u) << "not an icon";
    const std::size_t count = le(ico, 4, 2);
    int large = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t rec = 6 + 16 * i;
        const std::uint32_t width = ico.at(rec);
        const std::uint32_t height = ico.at(rec + 1);
        SCOPED_TRACE("entry " + std::to_string(width) + "x" + std::to_string(height));
        EXPECT_EQ(le(ico, rec + 6, 2), 32u) << "bits per pixel";
        const std::size_t size = le(ico, rec + 8, 4);
        const std::size_t offset = le(ico, rec + 12, 4);
        ASSERT_LE(offset + size, ico.size());
        const Bytes image(ico.begin() + static_cast<std::ptrdiff_t>(offset),
                          ico.begin() + static_cast<std::ptrdiff_t>(offset + size));
        // The stored image must agree with its directory entry.
        if (starts_with_png_signature(image)) {
            EXPECT_EQ(be32(image, 16), width);
            EXPECT_EQ(be32(image, 20), height);
        } else {
            EXPECT_EQ(le(image, 0, 4), 40u) << "BITMAPINFOHEADER size";
            EXPECT_EQ(le(image, 4, 4), width);
            EXPECT_EQ(le(image, 8, 4), 2 * height) << "colour rows plus mask rows";
            EXPECT_EQ(le(image, 14, 2), 32u);
        }
        if (width == 200 && height == 200) {
            ++large;
            EXPECT_TRUE(image == read_asset("nabri-icon.png")) << "the executable shows the window icon";
        }
    }
    EXPECT_EQ(large, 1);
}

}  // namespace
