// The text area's model: the line index kept in step with every change, undo and redo, cursor
// moves by character and by word, and line and column counted in characters.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/unicode_text.h"
#include "editor/text_edit.h"

namespace quennel::test {
namespace {

// The reference the kept index is compared with, built by a full scan: 0, then the offset after
// each LF. A text that ends in LF so has an empty last line: "a\n" gives 0 and 2.
std::vector<std::size_t> starts_of(const std::string& text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') starts.push_back(i + 1);
    }
    return starts;
}

TEST(EditorTextEdit, TheLineIndexFollowsEveryChangeUndoAndRedo) {
    std::string text = "alpha\nbeta\n\ngamma";
    TextEditState state;
    reset_text_edit(state, text);
    EXPECT_EQ(state.line_starts, starts_of(text));
    EXPECT_EQ(line_count(state), 4u);

    // Random replacements, each checked against an index built from scratch, then all undone and
    // redone.
    std::mt19937 random(7);
    // The text after each change that took effect, with the starting text at 0, so there must be
    // exactly one undo step per entry after the first. The fixed seed repeats the same changes on
    // each run.
    std::vector<std::string> versions{text};
    const char* pieces[] = {"", "x", "\n", "a\nb", "\n\n", "\xC3\xA9", "long piece of text\n"};
    for (int i = 0; i < 200; ++i) {
        // The modulus is size + 1 so that the end of the text can be picked too. The range then
        // covers at most 5 bytes, cut at the end of the text.
        const std::size_t a = random() % (text.size() + 1);
        const std::size_t b = std::min(text.size(), a + random() % 6);
        // A replacement that reports no change, such as nothing put in place of an empty range,
        // must add neither a version nor an undo step, or the walk back below would be off by one.
        if (replace_text(state, text, a, b, pieces[random() % 7])) versions.push_back(text);
        ASSERT_EQ(state.line_starts, starts_of(text)) << "after change " << i;
        ASSERT_EQ(state.indexed_size, text.size());
    }
    // Needs a history that holds all the changes, up to 200, so undo_change_limit must not fall
    // below that. The loop stops at 1 because versions[v - 1] is read and v is unsigned.
    for (std::size_t v = versions.size() - 1; v > 0; --v) {
        ASSERT_TRUE(undo_text_change(state, text));
        ASSERT_EQ(text, versions[v - 1]);
        ASSERT_EQ(state.line_starts, starts_of(text));
    }
    EXPECT_FALSE(undo_text_change(state, text));
    for (std::size_t v = 1; v < versions.size(); ++v) {
        ASSERT_TRUE(redo_text_change(state, text));
        ASSERT_EQ(text, versions[v]);
    }
    EXPECT_FALSE(redo_text_change(state, text));
}

TEST(EditorTextEdit, TypingMergesIntoOneChangeUntilALineEndOrAnotherEdit) {
    std::string text;
    TextEditState state;
    reset_text_edit(state, text);
    // The last argument marks typing, which lets neighbouring insertions merge. The five letters
    // form one change, the line end a second and "wo" a third.
    for (const char* c : {"h", "e", "l", "l", "o"}) insert_at_cursor(state, text, c, true);
    insert_at_cursor(state, text, "\n", true);
    for (const char* c : {"w", "o"}) insert_at_cursor(state, text, c, true);
    EXPECT_EQ(text, "hello\nwo");
    EXPECT_EQ(state.undo.size(), 3u);
    undo_text_change(state, text);
    EXPECT_EQ(text, "hello\n");
    undo_text_change(state, text);
    EXPECT_EQ(text, "hello");
    // Undo also puts the cursor back where the undone change began, here at the end of "hello".
    EXPECT_EQ(state.cursor, 5u);
    undo_text_change(state, text);
    EXPECT_EQ(text, "");
    // A change after an undo drops what could be redone.
    insert_at_cursor(state, text, "z");
    EXPECT_FALSE(redo_text_change(state, text));
}

TEST(EditorTextEdit, TheHistoryKeepsALimitedNumberOfChanges) {
    std::string text;
    TextEditState state;
    reset_text_edit(state, text);
    // Inserted without the typing mark, so each line end is a change of its own and the count can
    // pass the limit by 50.
    for (std::size_t i = 0; i < undo_change_limit + 50; ++i) insert_at_cursor(state, text, "\n");
    EXPECT_EQ(state.undo.size(), undo_change_limit);
    std::size_t undone = 0;
    while (undo_text_change(state, text)) ++undone;
    EXPECT_EQ(undone, undo_change_limit);
    // The 50 oldest changes were dropped from the history; their line ends can no longer be undone
    // and stay in the text.
    EXPECT_EQ(text, std::string(50, '\n'));
}

TEST(EditorTextEdit, WordAndCharacterMovesStayOnCharacterBoundaries) {
    // Byte offsets used below: é takes 3 and 4, "au" starts at 6, "lait" at 10, the comma is 14,
    // "ok" starts at 16, the line end is 18, "next" starts at 19 and the text ends at 23.
    const std::string text = "caf\xC3\xA9 au  lait, ok\nnext";
    EXPECT_EQ(next_character_offset(text, 3), 5u);
    EXPECT_EQ(previous_character_offset(text, 5), 3u);
    // Offset 4 lies inside é and is moved back to its first byte.
    EXPECT_EQ(utf8_character_start(text, 4), 3u);
    const struct {
        std::size_t from;
        std::size_t next;
        std::size_t previous;
    } cases[] = {
        {0, 5, 0},     // over "café"
        {5, 8, 0},     // over " au"
        {8, 14, 6},    // over "  lait"; back to "au"
        {14, 15, 10},  // over ","; back to "lait"
        {18, 19, 16},  // at the line end: one step; back to "ok"
        {19, 23, 18},  // over "next"; back over the line end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_word_offset(text, c.from), c.next) << c.from;
        EXPECT_EQ(previous_word_offset(text, c.from), c.previous) << c.from;
    }
    // The range is half open: 0 to 5 covers the five bytes of "café". The outer parentheses keep
    // the macro from splitting its arguments at the commas.
    EXPECT_EQ(word_range_at(text, 1), (std::pair<std::size_t, std::size_t>{0, 5}));
    EXPECT_EQ(word_range_at(text, 12), (std::pair<std::size_t, std::size_t>{10, 14}));
}

TEST(EditorTextEdit, LineAndColumnCountCharactersFromOne) {
    std::string text = "\xC3\xA9t\xC3\xA9\nx\n";
    TextEditState state;
    reset_text_edit(state, text);
    EXPECT_EQ(line_count(state), 3u);  // the empty last line counts
    const struct {
        std::size_t offset;
        std::size_t line, column;
    } cases[] = {{0, 1, 1}, {2, 1, 2}, {5, 1, 4}, {6, 2, 1}, {7, 2, 2}, {8, 3, 1}};
    for (const auto& c : cases) {
        const LineColumn at = line_and_column(state, text, c.offset);
        EXPECT_EQ(at.line, c.line) << c.offset;
        EXPECT_EQ(at.column, c.column) << c.offset;
    }
    std::string empty;
    TextEditState none;
    reset_text_edit(none, empty);
    EXPECT_EQ(line_and_column(none, empty, 0).line, 1u);
    EXPECT_EQ(line_and_column(none, empty, 0).column, 1u);
    // a, b and é take one column each and the tab four, which makes 7.
    EXPECT_EQ(text_columns("a\tb\xC3\xA9"), 7u);
}

TEST(EditorTextEdit, AWholeNewTextKeepsTheCursorWhereItStillFits) {
    std::string text = "first line\nsecond line";
    TextEditState state;
    reset_text_edit(state, text);
    set_text_selection(state, text, 3, 15);
    // X goes in at the start of the selection, 3, which leaves the cursor at 4. That still fits in
    // "short", so the new text keeps it.
    insert_at_cursor(state, text, "X");
    replace_whole_text(state, text, "short");
    EXPECT_EQ(text, "short");
    EXPECT_EQ(state.cursor, 4u);
    // The recorded changes refer to offsets in the old text, so a whole new text has to clear
    // them.
    EXPECT_TRUE(state.undo.empty());
    replace_whole_text(state, text, "");
    // Nothing is left to stand on, so the cursor falls back to 0, while the index still holds one
    // empty line.
    EXPECT_EQ(state.cursor, 0u);
    EXPECT_EQ(line_count(state), 1u);
}

}  // namespace
}  // namespace quennel::test
