// Hostile file contents for the search's block reader, and hostile patterns for the matchers and
// the batch rename pieces. The input is a pattern, a NUL byte, then the file's bytes; the first
// byte of the pattern chooses the matcher (plain or regular expression, with or without case).
// The reader's hits must be the lines the one-line rule finds, with their excerpts.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/unicode_text.h"
#include "tools/batch_rename.h"
#include "tools/search_content.h"
#include "tools/search_regex.h"
#include "tools/search_worker.h"

namespace {

using namespace quennel;

// The lines by the rule: split at "\n", a "\r" just before it dropped, no empty line after a final
// "\n".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

struct Read {
    ContentScanner::End end = ContentScanner::End::Unreadable;
    std::vector<ContentHit> hits;
    std::uint64_t limited_lines = 0;
};

Read read_text(const ContentMatcher& matcher, std::string_view text, std::size_t block_size) {
    Read read;
    const int fd = ::memfd_create("search_inputs", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    ContentScanner scanner(matcher, block_size);
    read.end = scanner.scan(fd,
                            [&](ContentHit&& hit) {
                                read.hits.push_back(std::move(hit));
                                return true;
                            },
                            {});
    read.limited_lines = scanner.limited_lines();
    ::close(fd);
    return read;
}

bool same_hits(const std::vector<ContentHit>& a, const std::vector<ContentHit>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].line != b[i].line || a[i].excerpt != b[i].excerpt) return false;
    }
    return true;
}

void check_reader(const ContentMatcher& matcher, std::string_view text, std::size_t small_block) {
    // The whole file in one block: a block one byte larger than it (a default block would be
    // zero-filled for each input, for nothing).
    const Read whole = read_text(matcher, text, text.size() + 1);
    const Read blocks = read_text(matcher, text, small_block);
    if (whole.end != blocks.end) std::abort();
    const std::vector<std::string_view> lines = split_lines(text);
    // A regular expression sees at most the last 4 KiB of a long line before each piece: longer
    // lines, and lines where a limit stopped the match, may differ.
    const bool comparable = matcher.mode() != ContentMatcher::Mode::Regex ||
                            (whole.limited_lines == 0 && blocks.limited_lines == 0 &&
                             std::all_of(lines.begin(), lines.end(), [](std::string_view l) { return l.size() < 3000; }));
    // A read that ends as not text has its hits dropped by the search: only a finished read's count.
    if (comparable && whole.end == ContentScanner::End::Finished && !same_hits(whole.hits, blocks.hits)) std::abort();
    const ContentScanner::End end = whole.end;
    const std::vector<ContentHit>& hits = whole.hits;
    bool ascii = false;
    const bool text_file = valid_utf8_prefix(text, ascii) == text.size();
    // Valid UTF-8 is always read to its end; a text with a few invalid bytes may be too (each read
    // as U+FFFD), and its lines are then not the input's.
    if (text_file && end != ContentScanner::End::Finished) std::abort();
    if (end != ContentScanner::End::Finished || !text_file) return;

    if (whole.limited_lines != 0) return;  // the one-line rule counts a limit as no match
    RegexScratch scratch;
    std::size_t next = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!matcher.line_matches(lines[i], scratch)) continue;
        if (next >= hits.size() || hits[next].line != i + 1 || hits[next].excerpt != line_excerpt(lines[i])) std::abort();
        ++next;
    }
    if (next != hits.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = std::min(input.find('\0'), input.size());
    const std::string_view pattern = input.substr(0, cut);
    const std::string_view text = cut < input.size() ? input.substr(cut + 1) : std::string_view();
    const bool regex = (data[0] & 1) != 0;
    const bool case_sensitive = (data[0] & 2) != 0;

    if (!pattern.empty()) check_reader(ContentMatcher(pattern, regex, case_sensitive), text, 16 + ((data[0] >> 2) & 63));
    (void)NameMask(pattern).matches(text.substr(0, 255));

    // The batch rename pieces on a name.
    const std::string_view name = text.substr(0, 255);
    (void)split_name(name, (data[0] & 4) != 0);
    (void)plain_replace_all(name, pattern, "x$1", case_sensitive);
    if (std::optional<Regex> compiled = Regex::compile(pattern, RegexOptions{!case_sensitive, false})) {
        RegexScratch scratch;
        // Names reach the rename rules as text (see compute_batch_rename).
        const std::string lossy = utf8_lossy(name);
        (void)regex_replace_all(*compiled, scratch, lossy, "[$1${2}$$$name]");
    }
    (void)change_case(name, static_cast<CaseMode>((data[0] >> 3) & 3));
    return 0;
}
