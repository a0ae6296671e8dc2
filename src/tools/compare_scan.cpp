#include "tools/compare_scan.h"

#include <fcntl.h>

#include <memory>

#include "core/path_text.h"
#include "platform/dir_reader.h"

namespace quennel {

bool compare_path_less(std::string_view a, std::string_view b) {
    for (;;) {
        const std::size_t ea = a.find('/');
        const std::size_t eb = b.find('/');
        const std::string_view ca = a.substr(0, ea);
        const std::string_view cb = b.substr(0, eb);
        if (ca != cb) return ca < cb;  // byte order; a prefix comes first
        if (ea == std::string_view::npos || eb == std::string_view::npos) return ea == std::string_view::npos && eb != std::string_view::npos;
        a.remove_prefix(ea + 1);
        b.remove_prefix(eb + 1);
    }
}

CompareStatus classify_compare(const std::optional<CompareSide>& left, const std::optional<CompareSide>& right) {
    if (left && !right) return CompareStatus::LeftOnly;
    if (!left && right) return CompareStatus::RightOnly;
    if (!left && !right) return CompareStatus::Identical;
    if (left->size != right->size) return CompareStatus::Different;
    if (left->modified && right->modified) {
        const FileTime l = *left->modified, r = *right->modified;
        const FileTime apart = l > r ? l - r : r - l;
        if (apart >= compare_time_tolerance) return CompareStatus::Different;
    }
    return CompareStatus::Identical;
}

namespace {

bool canceled(const std::atomic<bool>& cancel, const CancelToken& token) {
    return cancel.load(std::memory_order_relaxed) || token.stop_requested();
}

}  // namespace

void scan_compare_tree(const LocalPath& root, CompareTree& files, const Sender<CompareMessage>& sender, std::uint64_t& counter,
                       const std::atomic<bool>& cancel, const CancelToken& token) {
    // Folders to list: their relative path ("" for the root). An explicit stack: no depth limit.
    std::vector<PathString> stack{PathString()};
    FolderNames names;
    while (!stack.empty()) {
        const PathString rel = std::move(stack.back());
        stack.pop_back();
        UniqueFd fd;
        const PathString full = rel.empty() ? root.str() : join_path(root.str(), rel);
        if (open_folder_at(AT_FDCWD, full.c_str(), fd) != 0) continue;  // unreadable or not a folder: no files
        names.bytes.clear();
        names.names.clear();
        [[maybe_unused]] const int err = read_folder_names(fd.get(), names);
        for (const FolderName& n : names.names) {
            if (canceled(cancel, token)) return;
            ItemStat st;
            if (stat_item_at(fd.get(), names.c_name(n), st) != 0) continue;
            PathString child = rel.empty() ? PathString(names.name(n)) : rel + "/" + std::string(names.name(n));
            if (st.kind == ItemKind::Folder) {
                stack.push_back(std::move(child));
                continue;
            }
            if (st.kind != ItemKind::File) continue;  // links and special files are passed over
            files.insert_or_assign(std::move(child), CompareSide{st.size, st.modified});
            if (++counter % compare_progress_step == 0) sender.send(CompareMessage(CompareProgress{counter}));
        }
    }
}

std::vector<CompareEntry> merge_compare_trees(const CompareTree& left, const CompareTree& right) {
    std::vector<CompareEntry> entries;
    entries.reserve(std::max(left.size(), right.size()));
    auto l = left.begin();
    auto r = right.begin();
    while (l != left.end() || r != right.end()) {
        CompareEntry e;
        if (r == right.end() || (l != left.end() && compare_path_less(l->first, r->first))) {
            e.rel_path = l->first;
            e.left = l->second;
            ++l;
        } else if (l == left.end() || compare_path_less(r->first, l->first)) {
            e.rel_path = r->first;
            e.right = r->second;
            ++r;
        } else {
            e.rel_path = l->first;
            e.left = l->second;
            e.right = r->second;
            ++l;
            ++r;
        }
        e.status = classify_compare(e.left, e.right);
        entries.push_back(std::move(e));
    }
    return entries;
}

void compare_worker(const LocalPath& left, const LocalPath& right, const Sender<CompareMessage>& sender, const std::atomic<bool>& cancel,
                    const CancelToken& token) {
    std::uint64_t counter = 0;
    CompareTree left_files, right_files;
    scan_compare_tree(left, left_files, sender, counter, cancel, token);
    if (canceled(cancel, token)) {
        sender.send(CompareMessage(CompareDone{}));
        return;
    }
    scan_compare_tree(right, right_files, sender, counter, cancel, token);
    if (canceled(cancel, token)) {
        sender.send(CompareMessage(CompareDone{}));
        return;
    }
    sender.send(CompareMessage(CompareDone{merge_compare_trees(left_files, right_files)}));
}

CompareScan start_compare_scan(TaskService& tasks, const LocalPath& left, const LocalPath& right, RepaintHandle repaint) {
    Channel<CompareMessage> channel = make_channel<CompareMessage>();
    CompareScan scan;
    scan.receiver = std::move(channel.receiver);
    scan.cancel = std::make_shared<std::atomic<bool>>(false);
    TaskStart start;
    start.name = "compare scan";
    start.body = [sender = channel.sender, left, right, cancel = scan.cancel](TaskContext& task) {
        compare_worker(left, right, sender, *cancel, task.cancel_token());
    };
    start.ended = [repaint] { repaint.now(); };
    start.not_started = [sender = channel.sender, repaint](const Error&) {
        if (sender.send(CompareMessage(CompareDone{}))) repaint.now();
    };
    scan.task = tasks.start(std::move(start));
    return scan;
}

}  // namespace quennel
