/*
 * Builds the input files of the picture tests, either by running outside tools or by assembling
 * the bytes in memory. The byte builders return strings and touch no disk; put16, put32 and
 * put32be append integers in the order each format wants, and the offsets and lengths inside a
 * file are computed from the pieces already built. The tool-based makers go through run_tool,
 * report a failure to the running test and still return the path. make_zip changes the working
 * directory of the whole process while zip runs.
 */
#include "view/fixtures.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "core/format.h"
#include "platform/process.h"
#include "view/thumbnail_cache.h"

namespace quennel::test {

namespace fs = std::filesystem;

bool run_tool(const std::vector<std::string>& argv) {
    CommandOptions options;
    options.time_limit = std::chrono::seconds(60);
    Result<CommandOutput> run = quennel::run_command(argv, options, no_cancel);
    // The time limit is checked before the wait status, so a tool stopped at 60 s counts as failed
    // whatever its status says.
    return run.ok() && !run->timed_out && exit_code_of(run->wait_status) == 0;
}

fs::path make_picture(const TempDir& dir, const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path path = dir / name;
    // The path goes last because convert takes its final argument as the output, and the name's
    // extension selects the format.
    argv.push_back(path.string());
    EXPECT_TRUE(run_tool(argv)) << name;
    return path;
}

// A relative path is resolved against the working directory at the time of the call.
LocalPath local(const fs::path& path) { return *LocalPath::from_text(fs::absolute(path).string()); }

std::string minimal_pdf(double width, double height, int rotate, bool filled) {
    char media[128];
    std::snprintf(media, sizeof media, "[0 0 %g %g]", width, height);
    char whole[128];
    std::snprintf(whole, sizeof whole, "0 0 1 rg 0 0 %g %g re f\n", width, height);
    const std::string content = filled ? std::string(whole) : "0 0 1 rg 10 10 50 50 re f\n";
    // Object numbers are positions in this list plus one, and the references rely on them: catalog
    // 1, page tree 2, page 3, content 4. Moving an entry means changing every "n 0 R".
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + media + (rotate ? " /Rotate " + std::to_string(rotate) : "") +
            " /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset must be taken before the object is appended, as the table needs the byte
        // where "1 0 obj" begins.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The count is one more than the objects because entry 0, the head of the free list, is part
    // of the table.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // A table entry must be exactly 20 bytes, since readers seek by multiplying: 10 digits, 5
        // digits, the letter, two blanks between them, and the blank plus newline at the end.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

namespace {

// Low byte first, as TIFF data marked "II" requires: 42 becomes 2A 00.
void put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(s, static_cast<std::uint16_t>(v >> 16));
}
// High byte first, the order of PNG lengths, sizes and checksums.
void put32be(std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

std::uint32_t crc32_of(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // The subtraction turns the low bit into a mask, all ones for 1 and zero for 0, so the
        // polynomial is applied only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

std::string png_chunk(const std::string& type, const std::string& data) {
    std::string chunk;
    put32be(chunk, static_cast<std::uint32_t>(data.size()));
    // The length written before counts the data alone, while the checksum covers type and data.
    const std::string body = type + data;
    chunk += body;
    put32be(chunk, crc32_of(body));
    return chunk;
}

}  // namespace

// Signature, chunk order and checksums are all correct, so a reader gets as far as the claimed
// size; the image data unpacks to zero bytes whatever that size is.
std::string lying_png(std::uint32_t width, std::uint32_t height) {
    std::string ihdr;
    put32be(ihdr, width);
    put32be(ihdr, height);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    // An IDAT that is a valid but short zlib stream (one empty stored block).
    const std::string idat("\x78\x01\x01\x00\x00\xFF\xFF\x00\x00\x00\x01", 11);
    return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) + png_chunk("IEND", "");
}

std::string linear_dng(int width, int height, int orientation) {
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count;
        std::string data;  // little-endian bytes of the value
    };
    auto shorts = [](std::initializer_list<std::uint16_t> values) {
        std::string s;
        for (auto v : values) put16(s, v);
        return s;
    };
    auto longs = [](std::initializer_list<std::uint32_t> values) {
        std::string s;
        for (auto v : values) put32(s, v);
        return s;
    };
    auto ascii = [](const std::string& text) { return text + '\0'; };
    std::string srational;
    // Positions 0, 4 and 8 are the diagonal of a 3 x 3 matrix, so this writes the identity as
    // fractions, 1/1 there and 0/1 elsewhere.
    for (int i = 0; i < 9; ++i) {
        put32(srational, i % 4 == 0 ? 1 : 0);
        put32(srational, 1);
    }
    std::string neutral;
    for (int i = 0; i < 3; ++i) {
        put32(neutral, 1);
        put32(neutral, 1);
    }
    std::string pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The halves are split by integer division: a width of 5 gives two red columns and
            // three blue ones.
            const bool left = x < width / 2;
            put16(pixels, left ? 60000 : 2000);
            put16(pixels, 2000);
            put16(pixels, left ? 2000 : 60000);
        }
    }
    // TIFF wants the tags in ascending order, so a new entry goes in its place by number. The
    // count is in values, not bytes, and for text includes the closing NUL: "Test" is 5.
    std::vector<Entry> entries = {
        {254, 4, 1, longs({0})},
        {256, 4, 1, longs({static_cast<std::uint32_t>(width)})},
        {257, 4, 1, longs({static_cast<std::uint32_t>(height)})},
        {258, 3, 3, shorts({16, 16, 16})},
        {259, 3, 1, shorts({1})},
        {262, 3, 1, shorts({34892})},
        {271, 2, 5, ascii("Test")},
        {272, 2, 4, ascii("Cam")},
        {273, 4, 1, longs({0})},  // strip offset, filled below
        {274, 3, 1, shorts({static_cast<std::uint16_t>(orientation)})},
        {277, 3, 1, shorts({3})},
        {278, 4, 1, longs({static_cast<std::uint32_t>(height)})},
        {279, 4, 1, longs({static_cast<std::uint32_t>(pixels.size())})},
        {284, 3, 1, shorts({1})},
        {50706, 1, 4, std::string("\x01\x04\x00\x00", 4)},
        {50708, 2, 9, ascii("Test Cam")},
        {50717, 4, 1, longs({65535})},
        {50721, 10, 9, srational},
        {50728, 5, 3, neutral},
        {50778, 3, 1, shorts({21})},
    };
    // Layout: header (8), IFD, out-of-line values, pixels.
    const std::uint32_t ifd_size = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    std::uint32_t extra_at = 8 + ifd_size;
    std::string extra;
    std::string ifd;
    put16(ifd, static_cast<std::uint16_t>(entries.size()));
    std::uint32_t total_extra = 0;
    // Values over 4 bytes live outside the directory, padded to an even length. The sum is needed
    // first because the pixels' offset is itself a directory value. With these 20 entries the
    // directory takes 246 bytes, the values start at 254 and, at 118 bytes, put the pixels at 372.
    for (const Entry& e : entries) total_extra += e.data.size() > 4 ? static_cast<std::uint32_t>((e.data.size() + 1) & ~1u) : 0;
    const std::uint32_t pixels_at = extra_at + total_extra;
    for (Entry& e : entries) {
        // The placeholder has the same four bytes as the real offset, so filling it in does not
        // shift the layout.
        if (e.tag == 273) e.data = longs({pixels_at});
        put16(ifd, e.tag);
        put16(ifd, e.type);
        put32(ifd, e.count);
        if (e.data.size() <= 4) {
            std::string value = e.data;
            value.resize(4, '\0');
            ifd += value;
        } else {
            // The offset is read before the value is appended, and the padding below must match
            // the sum above or the pixels would not start where tag 273 says.
            put32(ifd, extra_at + static_cast<std::uint32_t>(extra.size()));
            extra += e.data;
            if (extra.size() % 2) extra += '\0';
        }
    }
    // A zero offset for the next directory ends the chain.
    put32(ifd, 0);
    std::string out = "II";
    put16(out, 42);
    put32(out, 8);
    return out + ifd + extra + pixels;
}

std::string with_exif_orientation(const std::string& jpeg, int orientation) {
    std::string tiff = "II";
    put16(tiff, 42);
    put32(tiff, 8);
    put16(tiff, 1);       // one entry
    put16(tiff, 0x0112);  // Orientation
    put16(tiff, 3);
    put32(tiff, 1);
    put16(tiff, static_cast<std::uint16_t>(orientation));
    // The orientation is a 16-bit value in a four-byte field, so two zero bytes fill it up.
    put16(tiff, 0);
    put32(tiff, 0);
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    std::string app1 = "\xFF\xE1";
    // The segment length counts its own two bytes and is high byte first, unlike the TIFF data
    // inside. The body is 6 + 26 = 32 bytes, so 34 is written, as 00 22.
    app1 += static_cast<char>(((body.size() + 2) >> 8) & 0xFF);
    app1 += static_cast<char>((body.size() + 2) & 0xFF);
    // The block goes right after the two-byte start marker, so the input must begin with one; an
    // EXIF block already present is not removed.
    return jpeg.substr(0, 2) + app1 + body + jpeg.substr(2);
}

fs::path make_zip(const TempDir& dir, const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
    const fs::path staging = dir / (name + ".parts");
    std::vector<std::string> argv{"zip", "-q", "-X", (dir / name).string()};
    for (const auto& [entry, bytes] : entries) {
        fs::create_directories((staging / entry).parent_path());
        write_file(staging / entry, bytes);
        argv.push_back(entry);
    }
    // zip takes the entries' names relative to the folder it runs in.
    const fs::path previous = fs::current_path();
    // From here relative paths resolve inside the staging folder, so dir has to be absolute for
    // the archive's path to hold. A failed run is only recorded, so the old folder is always
    // restored after it.
    fs::current_path(staging);
    EXPECT_TRUE(run_tool(argv));
    fs::current_path(previous);
    return dir / name;
}

std::uint64_t listed_version(const std::filesystem::path& path) {
    struct stat st {};
    // A file that cannot be examined, such as a missing one, gives version 0.
    if (::stat(path.c_str(), &st) != 0) return 0;
    return file_version(static_cast<std::uint64_t>(st.st_size),
                        file_time_from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)));
}

}  // namespace quennel::test
