// The editor's text benchmarks, GUI-free (this program links the editor's model library alone, so
// that its start-up costs what a small tool's does):
//   bench_editor_text generate FILE BYTES      a UTF-8 text of that size (words, some accented)
//   bench_editor_text open FILE                reads, decodes and builds the document as the editor
//                                              opens it (document, buffer, line index)
//   bench_editor_text find FILE TEXT           every match of a literal text, counted
//   bench_editor_text find-regex FILE PATTERN  every match of a regular expression, counted
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "editor/editor_find.h"
#include "editor/editor_state.h"
#include "editor/text_file.h"

namespace {

using namespace quennel;

int generate(const char* path, std::size_t bytes) {
    static const char* const words[] = {"alpha",
                                        "beta",
                                        "gamma",
                                        "delta",
                                        "epsilon",
                                        "zeta",
                                        "theta",
                                        "iota",
                                        "kappa",
                                        "lambda",
                                        "caf\xC3\xA9",
                                        "na\xC3\xAFve",
                                        "\xC3\xBC"
                                        "ber",
                                        "data",
                                        "editor",
                                        "line"};
    std::mt19937 random(42);
    std::string text;
    text.reserve(bytes + 128);
    while (text.size() < bytes) {
        const int count = 3 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            if (i > 0) text += ' ';
            text += words[random() % (sizeof words / sizeof *words)];
        }
        text += '\n';
    }
    text.resize(bytes);
    // Never a cut character at the end.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80) != 0) text.back() = 'x';
    std::ofstream(path, std::ios::binary) << text;
    return 0;
}

std::optional<LocalPath> absolute(const char* text) {
    char* real = ::realpath(text, nullptr);
    if (real == nullptr) return std::nullopt;
    std::optional<LocalPath> path = LocalPath::from_text(real);
    std::free(real);
    return path;
}

int open_document(const char* file) {
    const std::optional<LocalPath> path = absolute(file);
    if (!path) return 2;
    EditorLoadResult result = read_text_file_for_editing(*path);
    auto* loaded = std::get_if<EditorLoadResult::Loaded>(&result.value);
    if (loaded == nullptr) return 1;
    // What the editor keeps besides the document: the buffer and the text area's line index.
    std::string buffer = take_document_text(loaded->document);
    TextEditState edit;
    reset_text_edit(edit, buffer);
    std::printf("%zu lines\n", line_count(edit));
    return 0;
}

// The file's bytes as they are (a UTF-8 file is its own editor buffer), mapped from the page cache:
// the text in memory without a copy, as the editor's buffer holds it.
class MappedFile {
public:
    explicit MappedFile(const char* file) {
        const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (at != MAP_FAILED) {
                data_ = static_cast<const char*>(at);
                size_ = static_cast<std::size_t>(st.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view text() const { return {data_ == nullptr ? "" : data_, size_}; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

int find(const char* file, const char* needle, bool regex) {
    const MappedFile mapped(file);
    const std::string_view text = mapped.text();
    const auto start = std::chrono::steady_clock::now();
    const FindOutcome found = find_text_matches(text, needle, true, regex, FindLimits{}, TaskContext::outside_services());
    const auto end = std::chrono::steady_clock::now();
    if (found.too_complex) return 3;
    std::printf("%zu matches in %.2f ms\n", found.matches.size(), std::chrono::duration<double, std::milli>(end - start).count());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 4) return generate(argv[2], std::stoull(argv[3]));
    if (mode == "open" && argc == 3) return open_document(argv[2]);
    if (mode == "find" && argc == 4) return find(argv[2], argv[3], false);
    if (mode == "find-regex" && argc == 4) return find(argv[2], argv[3], true);
    std::fprintf(stderr, "usage: bench_editor_text generate FILE BYTES | open FILE | find FILE TEXT | find-regex FILE PATTERN\n");
    return 2;
}
