/*
 * Checks SHA-256 digests of files, the sidecar files that store them, and the batch worker that
 * digests a list of files. Digests are compared with known values, with OpenSSL's one-call digest
 * or with sha256sum itself. Sidecars are written, read back as bytes and parsed again, so writer
 * and parser have to agree. The batch tests run the worker to its end on the test's own thread and
 * then empty the channel, which gives a complete event list to compare.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fstream>

#include "quennelops/checksum.h"
#include "quennelops/file_copy.h"
#include "quennelops/ui_language.h"
#include "support/temp_dir.h"

namespace quennelops {
namespace {

using quennel::test::read_file;
using quennel::test::TempDir;
using quennel::test::write_file;

const std::string empty_hex = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string abc_hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Digests the whole string in one call, without the file reading under test, so that a mistake at
// a block boundary cannot appear on both sides of the comparison.
std::string one_shot_hex(const std::string& data) {
    Digest d{};
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), d.data(), &n, EVP_sha256(), nullptr);
    return sha256_hex(d);
}

TEST(Checksum, FileDigestsMatchKnownValues) {
    TempDir dir;
    write_file(dir / "empty", "");
    write_file(dir / "abc", "abc");
    // Crosses the 1 MiB block boundary.
    std::string big((1 << 20) + 12345, '\0');
    // The pattern repeats every 251 bytes, which does not divide the block size: byte 1048576 is
    // at place 149 of the pattern, not 0. A block read twice or out of place therefore changes the
    // digest.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
    write_file(dir / "big", big);

    EXPECT_EQ(sha256_hex(*sha256_file((dir / "empty").string())), empty_hex);
    EXPECT_EQ(sha256_hex(*sha256_file((dir / "abc").string())), abc_hex);
    EXPECT_EQ(sha256_hex(*sha256_file((dir / "big").string())), one_shot_hex(big));
    // The read-back result holds a value that must itself be dereferenced, hence the two stars.
    EXPECT_EQ(sha256_hex(**sha256_read_back((dir / "big").string(), real_file_system_calls())), one_shot_hex(big));

    const auto missing = sha256_file((dir / "missing").string());
    ASSERT_FALSE(missing.ok());
    // Error 2 is ENOENT on Linux; the number is looked for because it does not depend on the
    // message's wording.
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
    EXPECT_FALSE(sha256_file(dir.str()).ok());  // a folder cannot be read as a file
}

TEST(Checksum, SidecarPathAppendsTheSuffix) {
    EXPECT_EQ(sha256_sidecar_path("/data/a.tar.gz"), "/data/a.tar.gz.sha256");
    EXPECT_EQ(sha256_sidecar_path("/data/dir/"), "/data/dir/.sha256");
}

TEST(Checksum, SidecarParsingFindsTheFirstDigestToken) {
    std::string upper = abc_hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string digit63 = abc_hex.substr(0, 63);
    std::string not_hex = abc_hex;
    not_hex[10] = 'g';
    struct Case {
        std::string text;
        std::optional<std::string> digest;
    };
    // A token counts only with exactly 64 hex digits, in either case, after leading stars are
    // dropped. In the long line the tokens have 63 digits, 65 digits, and 64 characters with a
    // 'g', so the fourth one is taken.
    const std::vector<Case> cases = {
        {abc_hex + "  abc\n", abc_hex},
        {"   *" + upper + "  name.bin\r\n", abc_hex},
        {"SHA256 " + abc_hex + " file", abc_hex},
        {"**" + abc_hex, abc_hex},
        {"\xC2\xA0" + abc_hex + "\xE3\x80\x80x", abc_hex},  // Unicode spaces separate tokens
        {digit63 + " " + abc_hex + "0 " + not_hex + " " + empty_hex, empty_hex},
        {digit63, std::nullopt},
        {"", std::nullopt},
        {abc_hex + "x", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_sha256_sidecar(c.text);
        ASSERT_EQ(parsed.has_value(), c.digest.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(sha256_hex(*parsed), *c.digest) << c.text;
        }
    }
}

TEST(Checksum, WritingASidecarReplacesItWhole) {
    TempDir dir;
    const std::string file = (dir / "report.pdf").string();
    // The old sidecar has 501 bytes and the new one 77 (64 digits, two spaces, a name of 10 and a
    // line break), so an overwrite that kept the old tail would show.
    write_file(file + ".sha256", std::string(500, 'x') + "\n");
    const Digest digest = *parse_sha256_sidecar(abc_hex);
    ASSERT_TRUE(write_sha256_sidecar(file, digest).ok());
    EXPECT_EQ(read_file(file + ".sha256"), abc_hex + "  report.pdf\n");
    EXPECT_EQ(sha256_hex(*parse_sha256_sidecar(read_file(file + ".sha256"))), abc_hex);

    // A name that is not valid UTF-8 is written with its own bytes.
    const std::string odd = (dir / "caf\xE9").string();
    ASSERT_TRUE(write_sha256_sidecar(odd, digest).ok());
    EXPECT_EQ(read_file(odd + ".sha256"), abc_hex + "  caf\xE9\n");
    // The folder must hold something, or the loop below would pass without looking at a single
    // name.
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path()) == std::filesystem::directory_iterator(), false);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".quennel-tmp-"), std::string::npos);
    }

    // The sidecar's own folder does not exist here, so the write has to fail and not create the
    // folders.
    const auto refused = write_sha256_sidecar((dir / "no" / "such" / "folder").string(), digest);
    EXPECT_FALSE(refused.ok());
}

TEST(Checksum, SidecarsOfEveryNamePassSha256sum) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string line_after_digest;  // as sha256sum writes it
        bool escaped;
    };
    // A backslash, line feed or carriage return in the name is written as an escape, and the whole
    // line then starts with a backslash before the digest. A byte that is not UTF-8 needs no
    // escape: the last name, \xFF, backslash, line feed, becomes \xFF, two backslashes and then
    // backslash and n.
    const Case cases[] = {
        {"line\nbreak", "  line\\nbreak\n", true}, {"back\\slash", "  back\\\\slash\n", true}, {"cr\rlf", "  cr\\rlf\n", true},
        {"byte\xFF", "  byte\xFF\n", false},       {"\xFF\\\n", "  \xFF\\\\\\n\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (dir / c.name).string();
        write_file(file, "content of " + c.name);
        const auto digest = sha256_file(file);
        ASSERT_TRUE(digest.ok());
        ASSERT_TRUE(write_sha256_sidecar(file, *digest).ok());
        const std::string written = read_file(file + ".sha256");
        EXPECT_EQ(written, (c.escaped ? "\\" : "") + sha256_hex(*digest) + c.line_after_digest);
        // The parser has to get past the leading backslash of an escaped line to find the digest.
        const auto parsed = parse_sha256_sidecar(written);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, *digest);
    }
    // The sidecars' own check, each file against its sidecar.
    const std::string check = "cd '" + dir.path().string() +
                              "' && n=0 && for f in *.sha256; do sha256sum -c --status -- \"$f\" || exit 1; n=$((n+1)); done && [ $n = 5 ]";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

// Runs the worker on the calling thread. Events are read after it has returned, so the channel has
// to hold them all, and try_recv coming back empty means the end of the list. With cancel_first
// the flag is already set when the worker starts.
std::vector<ChecksumEvent> run_batch(std::vector<PathString> paths, bool cancel_first) {
    auto channel = quennel::make_channel<ChecksumEvent>();
    auto cancel = std::make_shared<std::atomic<bool>>(cancel_first);
    checksum_batch_worker(std::move(channel.sender), std::move(paths), cancel,
                          ChecksumBatchOptions{.task = quennel::TaskContext::outside_services()});
    std::vector<ChecksumEvent> events;
    while (auto e = channel.receiver.try_recv()) events.push_back(std::move(*e));
    return events;
}

TEST(Checksum, BatchReportsEachFileInOrder) {
    TempDir dir;
    write_file(dir / "a", "abc");
    write_file(dir / "b", "");
    // Three files give three Progress events and then Done, hence the indexes 2 and 3 below. The
    // missing file counts as a done file but adds no bytes: 3 for "abc" and 0 for the empty file.
    const auto events = run_batch({(dir / "a").string(), (dir / "gone").string(), (dir / "b").string()}, false);
    ASSERT_EQ(events.size(), 4u);
    const auto& last = std::get<ChecksumEvent::Progress>(events[2].value);
    EXPECT_EQ(last.done_files, 3u);
    EXPECT_EQ(last.total_files, 3u);
    EXPECT_EQ(last.done_bytes, 3u);
    EXPECT_EQ(last.total_bytes, 3u);
    const auto& done = std::get<ChecksumEvent::Done>(events[3].value);
    ASSERT_EQ(done.results.size(), 3u);
    EXPECT_EQ(sha256_hex(*done.results[0].digest), abc_hex);
    EXPECT_FALSE(done.results[1].digest.has_value());  // unreadable: a result without digest
    EXPECT_EQ(sha256_hex(*done.results[2].digest), empty_hex);

    // A cancel before the first file still ends with Done, without results or Progress. An empty
    // list also gives a single Done, so a receiver can wait for that event in both cases.
    const auto canceled = run_batch({(dir / "a").string()}, true);
    ASSERT_EQ(canceled.size(), 1u);
    EXPECT_TRUE(std::get<ChecksumEvent::Done>(canceled[0].value).results.empty());
    const auto empty = run_batch({}, false);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ChecksumEvent::Done>(empty[0].value));
}

TEST(Checksum, SeveralFilesAtOnceKeepTheListOrderAndCountEveryFile) {
    TempDir dir;
    std::vector<PathString> paths;
    std::uint64_t bytes = 0;
    // File i has i * 1000 bytes, 780000 in all, so with several at once the short early files may
    // end before longer ones. f0 is empty.
    for (int i = 0; i < 40; ++i) {
        const std::string content(static_cast<std::size_t>(i) * 1000, static_cast<char>('a' + i % 26));
        write_file(dir / ("f" + std::to_string(i)), content);
        paths.push_back((dir / ("f" + std::to_string(i))).string());
        bytes += content.size();
    }
    // The missing file takes index 7 and moves f7 to index 8. It is not added to bytes, so the
    // totals must leave it out.
    paths.insert(paths.begin() + 7, (dir / "gone").string());
    auto channel = quennel::make_channel<ChecksumEvent>();
    const ChecksumBatchOptions options{.files_at_once = 4, .task = quennel::TaskContext::outside_services()};
    checksum_batch_worker(std::move(channel.sender), paths, std::make_shared<std::atomic<bool>>(false), options);
    std::vector<ChecksumEvent> events;
    while (auto e = channel.receiver.try_recv()) events.push_back(std::move(*e));
    ASSERT_EQ(events.size(), paths.size() + 1);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& p = std::get<ChecksumEvent::Progress>(events[i].value);
        EXPECT_EQ(p.done_files, i + 1);  // one after another, whichever file ended
        EXPECT_EQ(p.total_bytes, bytes);
    }
    EXPECT_EQ(std::get<ChecksumEvent::Progress>(events[paths.size() - 1].value).done_bytes, bytes);
    // Progress follows the order in which files end, but results follow the list: each index must
    // carry its own path, and the failure stays at index 7.
    const auto& done = std::get<ChecksumEvent::Done>(events.back().value);
    ASSERT_EQ(done.results.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(done.results[i].path, paths[i]);
        if (i == 7) {
            EXPECT_FALSE(done.results[i].digest);
            EXPECT_EQ(done.results[i].error, os_error_text(ENOENT));
        } else {
            ASSERT_TRUE(done.results[i].digest) << i;
            EXPECT_EQ(*done.results[i].digest, sha256_file(paths[i]).value()) << i;
            EXPECT_TRUE(done.results[i].error.empty());
        }
    }
}

}  // namespace
}  // namespace quennelops
