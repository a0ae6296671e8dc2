// Trees and peers for the tests of the search and disk-usage tools: a chain of folders deeper than
// a path may be long, the figure `du` gives for a tree, and a body run as a user without the
// rights of root (so that a folder's modes hold).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quennel::test {

// Makes `depth` nested folders named `name` below `root`, each made relative to the one above (the
// whole path may pass PATH_MAX), and writes `file_name` with `content` in the deepest one.
void make_folder_chain(const std::filesystem::path& root, int depth, const std::string& name, const std::string& file_name,
                       const std::string& content);

// Removes a chain made by make_folder_chain, from its deepest folder up, in time linear in its
// depth (a removal by paths would cost the square of it).
void remove_folder_chain(const std::filesystem::path& root, int depth, const std::string& name, const std::string& file_name);

// `du -s -x -B1 PATH`: the allocated bytes of the tree, each inode once (with `apparent`,
// `du -s -x -b`: the bytes its items hold); none when du failed.
std::optional<std::uint64_t> du_bytes(const std::filesystem::path& path, bool apparent = false);

// Runs the body in a child process (whose limits it may lower) and gives back the text it
// returned; none when the child failed. The body must not start threads of its own beyond what it
// joins.
std::optional<std::string> run_in_child(const std::function<std::string()>& body);

// Runs the body as uid/gid 65534 in a child process when the test runs as root (in this process
// otherwise) and gives back the text it returned; none when the child failed. The body must not
// start threads of its own beyond what it joins.
std::optional<std::string> run_without_root(const std::function<std::string()>& body);

}  // namespace quennel::test
