// The editor's replace-all benchmark, GUI-free (a program of its own, so that the find
// benchmarks' program links the find code alone and starts as fast as grep):
//   bench_editor_replace generate FILE COUNT               a text of COUNT "x", 16 a line (2 bytes an "x")
//   bench_editor_replace replace-all FILE TEXT REPLACEMENT OUT
//                                                          the document opened as the editor opens it,
//                                                          the find bar's search, "All" and the text
//                                                          written to OUT
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "editor/editor_documents.h"
#include "editor/editor_find.h"
#include "editor/editor_state.h"
#include "editor/text_codec.h"
#include "editor/text_file.h"

namespace {

using namespace quennel;

std::optional<LocalPath> absolute(const char* text) {
    char* real = ::realpath(text, nullptr);
    if (real == nullptr) return std::nullopt;
    std::optional<LocalPath> path = LocalPath::from_text(real);
    std::free(real);
    return path;
}

int generate_runs(const char* path, std::size_t count) {
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) text += (i % 16 == 15) ? "x\n" : "x ";
    std::ofstream(path, std::ios::binary) << text;
    return 0;
}

int replace_all(const char* file, const char* needle, const char* replacement, const char* out) {
    const std::optional<LocalPath> path = absolute(file);
    if (!path) return 2;
    EditorSession session;
    LoadedDocument loaded{read_text_file_for_editing(*path), local_document_file(*path), *path, "text", "", std::nullopt, std::nullopt};
    std::optional<EditorState> state = make_editor_state(session, std::move(loaded));
    if (!state || !state->document) return 1;
    state->find_text = needle;
    state->case_sensitive = true;
    find_editor_matches(*state, TaskContext::outside_services());
    state->replace_text = replacement;
    replace_all_editor_matches(*state);
    if (state->find_too_complex) return 3;
    const std::string bytes = encode_text_document(state->buffer, *state->document);
    std::ofstream(out, std::ios::binary) << bytes;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 4) return generate_runs(argv[2], std::stoull(argv[3]));
    if (mode == "replace-all" && argc == 6) return replace_all(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr, "usage: bench_editor_replace generate FILE COUNT | replace-all FILE TEXT REPLACEMENT OUT\n");
    return 2;
}
