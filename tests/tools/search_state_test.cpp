#include "tools/search_state.h"

#include <gtest/gtest.h>

#include <string>

namespace quennel::test {
namespace {

std::string path_of(std::size_t file) { return "/data/" + std::string(60, 'p') + "/file" + std::to_string(file) + ".txt"; }

// Enough hits for their texts to fill several blocks: every view stays what was pushed, the hits of
// one file share its path, and rows map back to their hits.
TEST(SearchResults, HitsStayIntactAcrossBlocks) {
    SearchResults results;
    constexpr std::size_t files = 20'000;
    for (std::size_t f = 0; f < files; ++f) {
        if (f % 2 == 0) {
            results.push(SearchHit{path_of(f), std::nullopt, std::nullopt});
        } else {
            results.push(SearchHit{path_of(f), 3, "first " + std::to_string(f)});
            results.push(SearchHit{path_of(f), 9, std::string(f % 7 == 0 ? 0 : 30, 'e')});
        }
    }
    const SearchResults::HitView first = results.at(0);
    ASSERT_EQ(results.size(), files / 2 * 3);
    std::size_t index = 0;
    std::uint64_t row = 0;
    for (std::size_t f = 0; f < files; ++f) {
        const std::string path = path_of(f);
        if (f % 2 == 0) {
            EXPECT_EQ(results.at(index).path, path);
            EXPECT_FALSE(results.at(index).line);
            EXPECT_EQ(results.row_of(index), row);
            EXPECT_EQ(results.hit_at_row(row), index);
            ++index, row += 1;
            continue;
        }
        const SearchResults::HitView a = results.at(index);
        const SearchResults::HitView b = results.at(index + 1);
        EXPECT_EQ(a.path, path);
        EXPECT_EQ(a.line, 3u);
        EXPECT_EQ(a.excerpt, "first " + std::to_string(f));
        EXPECT_EQ(b.path.data(), a.path.data());  // kept once
        EXPECT_EQ(b.excerpt, std::string(f % 7 == 0 ? 0 : 30, 'e'));
        EXPECT_EQ(results.hit_at_row(row + 1), index);
        EXPECT_EQ(results.hit_at_row(row + 2), index + 1);
        index += 2, row += 4;
    }
    EXPECT_EQ(results.rows(), row);
    EXPECT_EQ(first.path, path_of(0));
    EXPECT_EQ(results.hit(1), (SearchHit{path_of(1), 3, "first 1"}));
}

// A frame takes in no more than its batch; the rest waits, in order, for the next frames, and the
// Done after the last hit ends the search.
TEST(SearchIntake, EachFrameTakesABatchInOrder) {
    constexpr std::size_t hits = 20'000;
    SearchState state = new_search_state("/data");
    Channel<SearchMessage> channel = make_channel<SearchMessage>();
    state.job = SearchJob{std::move(channel.receiver), 0, "/data", false, {}, 1000};
    state.running = true;
    for (std::size_t i = 0; i < hits; ++i) channel.sender.send(SearchMessage{SearchMessage::Hit{SearchHit{path_of(i), std::nullopt, std::nullopt}}});
    channel.sender.send(SearchMessage{SearchMessage::Done{hits, hits, 0, 0, 0, {}}});

    std::size_t frames = 0;
    while (state.job) {
        const std::size_t batch = state.job->batch;
        const std::size_t before = state.results.size();
        ASSERT_TRUE(poll_search_job(state).arrived);
        EXPECT_LE(state.results.size() - before, batch);
        ASSERT_LT(++frames, hits);
    }
    EXPECT_GT(frames, 1u);
    EXPECT_FALSE(state.running);
    EXPECT_EQ(state.files_scanned, hits);
    ASSERT_EQ(state.results.size(), hits);
    for (std::size_t i = 0; i < hits; i += 997) EXPECT_EQ(state.results.at(i).path, path_of(i));
}

}  // namespace
}  // namespace quennel::test
