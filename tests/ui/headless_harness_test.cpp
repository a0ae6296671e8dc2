/*
 * Drives ImGui through HeadlessUi, with input and frames supplied by the test, and checks that
 * keys, text and clicks reach the widgets and that drawn items can be found again afterwards. The
 * lookup tests share one window of differently named items: a frame draws it, the harness records
 * the items, and queries by label, id path, window or id run against that record. The order is
 * therefore draw first, then look up. The same record must survive being written to disk and
 * parsed back, and stay empty while recording is off.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <misc/cpp/imgui_stdlib.h>

#include "support/headless_ui.h"
#include "support/temp_dir.h"
#include "ui/item_registry.h"

namespace quennel::test {
namespace {

TEST(HeadlessUi, KeysTextAndClicksReachWidgets) {
    HeadlessUi ui;
    std::string text;
    int clicks = 0;
    bool ctrl_k = false;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
        if (ImGui::Button("Press")) ++clicks;
        if (ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiKey_K)) ctrl_k = true;
        ImGui::InputText("##field", &text);
        ImGui::End();
    };
    ui.frame(draw);
    EXPECT_TRUE(ui.click_item("Press", draw));
    EXPECT_EQ(clicks, 1);
    ui.press(ImGuiMod_Ctrl | ImGuiKey_K, draw);
    EXPECT_TRUE(ctrl_k);
    // InputText takes characters only while it is active, so the click gives it focus before the
    // typing.
    ui.click_item("##field", draw);
    ui.type_text("typed");
    // type_text is given no draw function, so the field can copy the characters into text only
    // when this frame draws it.
    ui.frame(draw);
    EXPECT_EQ(text, "typed");
}

// A window of items named every way the lookup knows.
void draw_named_items() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::Button("Replace##op5");
    ImGui::Button("Copy to /x");
    // Both rows share one label and differ only by the pushed integer, so $$1/##row finds one and
    // plain ##row finds two.
    for (int i = 0; i < 2; ++i) {
        ImGui::PushID(i);
        ImGui::Selectable("##row");
        ImGui::PopID();
    }
    ImGui::PushID("scope");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(ImVec2(20, 20));
    // ItemAdd registers a rectangle and an id but no label, which is why the lookups expect an
    // empty one. ItemSize has already moved the cursor, so the position was saved before it.
    ImGui::ItemAdd(ImRect(at, ImVec2(at.x + 20, at.y + 20)), ImGui::GetID("##bare"));
    ImGui::PopID();
    const ImVec2 below = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(ImVec2(20, 20));
    // The seed replaces the id stack: this id stays the same whatever scopes are pushed around it.
    ImGui::ItemAdd(ImRect(below, ImVec2(below.x + 20, below.y + 20)), ImHashStr("Copy", 0, ImHashStr("menu_item")));
    ImGui::BeginChild("inner", ImVec2(200, 100));
    ImGui::Button("Deep");
    // A second visible Replace makes that word ambiguous in the whole frame, yet unique inside
    // inner.
    ImGui::Button("Replace##op6");
    ImGui::EndChild();
    ImGui::End();
}

TEST(ItemLookup, LabelsIdPathsWindowsAndIds) {
    HeadlessUi ui;
    ui.frame(draw_named_items);
    struct Case {
        ItemQuery query;
        const char* label;  // of the one item found; nullptr: none
    };
    const Case cases[] = {
        {"Replace##op5", "Replace##op5"},  // the whole label
        {"Deep", "Deep"},                  // in a child window too
        {in_window("probe", "Deep"), "Deep"},
        {in_window("inner", "Deep"), "Deep"},             // a child by the name it was given
        {"probe/inner/Deep", "Deep"},                     // windows as path parts
        {in_window("inner", "Replace"), "Replace##op6"},  // the visible part, scoped
        {"Copy to /x", "Copy to /x"},                     // a label with a slash
        {"$$1/##row", "##row"},                           // an integer scope
        {"scope/##bare", ""},                             // a widget without a label, by its id string
        {"menu_item/Copy", ""},                           // an id made from a fixed seed
        {"##bare", ""},                                   // its id string alone
        {"Nothing", nullptr},
        {in_window("inner", "Replace##op5"), nullptr},
        {"$$2/##row", nullptr},
        {"other/##bare", nullptr},
        {"probe", nullptr},  // a window is no item of itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.query));
        const std::optional<RecordedItem> item = ui.find_item(c.query);
        ASSERT_EQ(item.has_value(), c.label != nullptr);
        if (item) {
            EXPECT_EQ(item->label, c.label);
        }
    }
    // By id, and a window by its name.
    const std::optional<RecordedItem> deep = ui.find_item("Deep");
    ASSERT_TRUE(deep);
    EXPECT_EQ(ui.find_item(deep->id)->label, "Deep");
    const std::optional<RecordedItem> inner = ui.find_window("inner");
    ASSERT_TRUE(inner);
    EXPECT_LE(inner->min.x, deep->min.x);
    EXPECT_GE(inner->max.y, deep->max.y);
    // A query that names several items finds none, and says so.
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(ui.find_item("Replace")), "names 2 items");
    // One row for each pushed integer, 0 and 1, gives the count of two. find_item reports the
    // ambiguity as a test failure itself; the inner check passes on the empty result, and the
    // macro demands exactly one failure.
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(ui.find_item("##row")), "names 2 items");
}

TEST(ItemLookup, TheItemTableKeepsEveryItemOfTheFrame) {
    HeadlessUi ui;
    ui.frame(draw_named_items);
    TempDir dir;
    ASSERT_TRUE(write_item_table(ui.context(), (dir / "items.jsonl").string()));
    // The extra line is no valid item and must be skipped, so the sizes still match.
    const std::vector<RecordedItem> read = parse_item_table(read_file(dir / "items.jsonl") + "not an item\n");
    ASSERT_EQ(read.size(), ui.items().size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        const RecordedItem& a = read[i];
        const RecordedItem& b = ui.items()[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.label, b.label);
        EXPECT_EQ(a.window, b.window);
        EXPECT_EQ(a.min.x, b.min.x);
        EXPECT_EQ(a.max.y, b.max.y);
        EXPECT_EQ(a.clip_max.x, b.clip_max.x);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.id_stack, b.id_stack);
        EXPECT_EQ(a.id_stack_size, b.id_stack_size);
    }
    EXPECT_TRUE(find_recorded_item(read, "scope/##bare"));
}

TEST(ItemLookup, RecordingOffCallsNoHook) {
    HeadlessUi ui;
    set_item_recording(ui.context(), false);
    ui.frame(draw_named_items);
    // ImGui tests this flag before it calls the item hook, so a cleared flag is what stops the
    // recording.
    EXPECT_FALSE(ui.context()->TestEngineHookItems);
    EXPECT_TRUE(ui.items().empty());
    set_item_recording(ui.context(), true);
    ui.frame(draw_named_items);
    EXPECT_FALSE(ui.items().empty());
}

}  // namespace
}  // namespace quennel::test
