#include "tools/search_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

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

// Blocks made by a worker and hits pushed one by one, mixed: the same hits, rows and row lookups as
// the same hits pushed one by one, across every block boundary; a block's texts are kept where
// the worker wrote them.
TEST(SearchResults, BlocksTakenWholeReadAsHitsPushedOneByOne) {
    const auto hit_of = [](std::size_t i) {
        return i % 3 == 0 ? SearchHit{path_of(i / 2), std::nullopt, std::nullopt}
                          : SearchHit{path_of(i / 2), static_cast<std::uint32_t>(i), "line " + std::to_string(i)};
    };
    SearchResults reference;
    SearchResults mixed;
    std::vector<const char*> block_texts;  // the first path of each block, as the worker wrote it
    std::vector<std::size_t> block_first;
    std::size_t next = 0;
    for (const std::size_t count : {1u, 7u, 0u, 30u, 2u, 256u, 1u, 1u, 40u}) {
        SearchHitBlock block;
        for (std::size_t k = 0; k < count; ++k) block.add(hit_of(next + k));
        if (count > 0) {
            block_texts.push_back(block.at(0).path.data());
            block_first.push_back(next);
        }
        mixed.push_block(std::move(block));
        for (std::size_t k = 0; k < count; ++k) reference.push(hit_of(next + k));
        next += count;
        // A hit of the results' own between blocks.
        mixed.push(hit_of(next));
        reference.push(hit_of(next));
        ++next;
    }
    ASSERT_EQ(mixed.size(), next);
    ASSERT_EQ(mixed.rows(), reference.rows());
    for (std::size_t i = 0; i < next; ++i) {
        EXPECT_EQ(mixed.hit(i), hit_of(i)) << i;
        EXPECT_EQ(mixed.row_of(i), reference.row_of(i)) << i;
    }
    for (std::uint64_t row = 0; row < reference.rows() + 3; ++row) EXPECT_EQ(mixed.hit_at_row(row), reference.hit_at_row(row)) << row;
    for (std::size_t b = 0; b < block_texts.size(); ++b) EXPECT_EQ(mixed.at(block_first[b]).path.data(), block_texts[b]);
    EXPECT_FALSE(SearchResults().hit_at_row(0));
}

// A frame takes in what its budget allows, in order: with no time at all, one step of messages
// between two looks at the clock. While the blocks arrive the counts are those of the messages
// taken so far; the Done after the last block ends the search.
TEST(SearchIntake, EachFrameTakesWhatItsBudgetAllowsInOrder) {
    constexpr std::size_t blocks = 300;
    constexpr std::size_t per_block = 29;
    SearchState state = new_search_state("/data");
    Channel<SearchMessage> channel = make_channel<SearchMessage>();
    state.job = SearchJob{std::move(channel.receiver), 0, "/data", false, {}};
    state.running = true;
    for (std::size_t b = 0; b < blocks; ++b) {
        SearchHitBlock block;
        for (std::size_t k = 0; k < per_block; ++k) block.add(path_of(b * per_block + k));
        channel.sender.send(SearchMessage{SearchMessage::Hits{std::move(block)}});
        channel.sender.send(SearchMessage{SearchMessage::Progress{(b + 1) * per_block}});
    }
    constexpr std::size_t hits = blocks * per_block;
    channel.sender.send(SearchMessage{SearchMessage::Done{hits, hits, 0, 0, 0, {}}});

    std::size_t frames = 0;
    std::size_t messages = 0;  // taken so far
    while (state.job) {
        ASSERT_TRUE(poll_search_job(state, std::chrono::microseconds(0)).arrived);
        const std::size_t taken_now = 2 * blocks + 1 - (state.job ? state.job->left() : 0) - messages;
        EXPECT_LE(taken_now, search_intake_clock_step);
        EXPECT_GE(taken_now, 1u);
        messages += taken_now;
        if (!state.job) break;
        // Hits, then their count: a block taken and its Progress not yet, or both.
        const std::size_t blocks_in = (messages + 1) / 2;
        EXPECT_EQ(state.results.size(), blocks_in * per_block);
        EXPECT_EQ(state.files_scanned, messages / 2 * per_block);
        ASSERT_LT(++frames, 2 * blocks);
    }
    EXPECT_GT(frames, 1u);
    EXPECT_FALSE(state.running);
    EXPECT_EQ(state.files_scanned, hits);
    ASSERT_EQ(state.results.size(), hits);
    for (std::size_t i = 0; i < hits; i += 97) EXPECT_EQ(state.results.at(i).path, path_of(i));
}

// The first answer of a new search sets the earlier results aside for their owner to free, and the
// new hits start from an empty list.
TEST(SearchIntake, ANewSearchsFirstAnswerSetsTheEarlierResultsAside) {
    SearchState state = new_search_state("/data");
    state.results.push(SearchHit{"/earlier", std::nullopt, std::nullopt});
    Channel<SearchMessage> channel = make_channel<SearchMessage>();
    state.job = SearchJob{std::move(channel.receiver), 0, "/data", false, {}};
    state.running = true;
    EXPECT_FALSE(poll_search_job(state).arrived);
    EXPECT_EQ(state.results.size(), 1u);  // kept until the worker answers
    SearchHitBlock block;
    block.add("/data/new");
    channel.sender.send(SearchMessage{SearchMessage::Hits{std::move(block)}});
    EXPECT_TRUE(poll_search_job(state).arrived);
    ASSERT_TRUE(state.replaced);
    ASSERT_EQ(state.replaced->size(), 1u);
    EXPECT_EQ(state.replaced->at(0).path, "/earlier");
    ASSERT_EQ(state.results.size(), 1u);
    EXPECT_EQ(state.results.at(0).path, "/data/new");
}

}  // namespace
}  // namespace quennel::test
