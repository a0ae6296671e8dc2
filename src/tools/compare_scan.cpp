#include "tools/compare_scan.h"

#include <fcntl.h>

#include <cerrno>

#include <algorithm>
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
    if (left->link != right->link || left->size != right->size) return CompareStatus::Different;
    if (left->modified && right->modified) {
        const FileTime l = *left->modified, r = *right->modified;
        const FileTime apart = l > r ? l - r : r - l;
        if (apart >= compare_time_tolerance) return CompareStatus::Different;
    }
    return CompareStatus::Identical;
}

namespace {

// Folders below this many levels above the one being read give their descriptor back, and are
// opened again through ".." when the walk returns to them: a deep chain holds few descriptors.
constexpr std::size_t open_ancestors = 64;

struct Frame {
    UniqueFd fd;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    PathString rel;  // "" for the root
    FolderNames names;
    std::vector<std::uint32_t> order;  // the names in byte order
    std::size_t next = 0;              // in `order`
};

}  // namespace

void scan_compare_tree(const LocalPath& root, CompareTree& files, const CompareProgressCall& progress, CompareCounts& counts,
                       const CancelToken& token) {
    std::vector<Frame> stack;
    const auto unreadable = [&] { counts.unreadable.fetch_add(1, std::memory_order_relaxed); };
    // Lists the open folder into a new frame on top of the stack.
    const auto enter = [&](UniqueFd fd, PathString rel) {
        Frame frame;
        ItemStat self;
        if (stat_open_folder(fd.get(), self) == 0) {
            frame.device = self.device;
            frame.inode = self.inode;
        }
        if (read_folder_names(fd.get(), frame.names) != 0) unreadable();  // the names read before the failure are kept
        frame.fd = std::move(fd);
        frame.rel = std::move(rel);
        frame.order.resize(frame.names.names.size());
        for (std::uint32_t i = 0; i < frame.order.size(); ++i) frame.order[i] = i;
        const FolderNames& names = frame.names;
        std::sort(frame.order.begin(), frame.order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return names.name(names.names[a]) < names.name(names.names[b]); });
        stack.push_back(std::move(frame));
        if (stack.size() > open_ancestors) stack[stack.size() - 1 - open_ancestors].fd.reset();
    };
    // Leaves the top frame; a parent whose descriptor was given back is opened again through "..",
    // and must be the folder it was (else the walk cannot go on above it: what is left is counted).
    const auto leave = [&] {
        UniqueFd child = std::move(stack.back().fd);
        stack.pop_back();
        while (!stack.empty() && !stack.back().fd.valid()) {
            UniqueFd parent;
            ItemStat st;
            if (child.valid() && open_folder_at(child.get(), "..", parent) == 0 && stat_open_folder(parent.get(), st) == 0 &&
                st.device == stack.back().device && st.inode == stack.back().inode) {
                stack.back().fd = std::move(parent);
                return;
            }
            unreadable();
            child = UniqueFd();
            stack.pop_back();
        }
    };

    UniqueFd root_fd;
    if (const int error = open_folder(root, root_fd); error != 0) {
        if (error != ENOENT) unreadable();
        return;
    }
    enter(std::move(root_fd), PathString());
    while (!stack.empty()) {
        if (token.stop_requested()) return;
        Frame& top = stack.back();
        if (top.next == top.order.size()) {
            leave();
            continue;
        }
        const FolderName& n = top.names.names[top.order[top.next++]];
        ItemStat st;
        if (const int error = stat_item_at(top.fd.get(), top.names.c_name(n), st); error != 0) {
            if (error != ENOENT) unreadable();  // one gone since the listing is no loss
            continue;
        }
        if (st.kind != ItemKind::Folder && st.kind != ItemKind::File && st.kind != ItemKind::Link) continue;  // special files are no rows
        const std::string_view name = top.names.name(n);
        PathString rel;
        rel.reserve(top.rel.size() + 1 + name.size());
        if (!top.rel.empty()) {
            rel += top.rel;
            rel += '/';
        }
        rel += name;
        if (st.kind == ItemKind::Folder) {
            UniqueFd fd;
            if (const int error = open_folder_at(top.fd.get(), top.names.c_name(n), fd); error != 0) {
                if (error != ENOENT) unreadable();
                continue;
            }
            enter(std::move(fd), std::move(rel));
            continue;
        }
        files.emplace_back(std::move(rel), CompareSide{st.size, st.modified, st.kind == ItemKind::Link});
        const std::uint64_t scanned = counts.files.fetch_add(1, std::memory_order_relaxed) + 1;
        if (scanned % compare_progress_step == 0 && progress) progress(scanned);
    }
}

std::vector<CompareEntry> merge_compare_trees(CompareTree&& left, CompareTree&& right) {
    std::vector<CompareEntry> entries;
    entries.reserve(std::max(left.size(), right.size()));
    auto l = left.begin();
    auto r = right.begin();
    while (l != left.end() || r != right.end()) {
        CompareEntry e;
        if (r == right.end() || (l != left.end() && compare_path_less(l->first, r->first))) {
            e.rel_path = std::move(l->first);
            e.left = l->second;
            ++l;
        } else if (l == left.end() || compare_path_less(r->first, l->first)) {
            e.rel_path = std::move(r->first);
            e.right = r->second;
            ++r;
        } else {
            e.rel_path = std::move(l->first);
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

std::optional<CompareDone> compare_trees(const LocalPath& left, const LocalPath& right, const CompareProgressCall& progress,
                                         const CancelToken& token, const TaskContext& task) {
    CompareCounts counts;
    CompareTree left_files, right_files;
    {
        HelperTeam team(task);
        const bool helped = team.start([&] { scan_compare_tree(right, right_files, progress, counts, token); });
        scan_compare_tree(left, left_files, progress, counts, token);
        if (!helped) scan_compare_tree(right, right_files, progress, counts, token);
    }
    if (token.stop_requested()) return std::nullopt;
    return CompareDone{merge_compare_trees(std::move(left_files), std::move(right_files)), counts.unreadable.load()};
}

void compare_worker(const LocalPath& left, const LocalPath& right, const Sender<CompareMessage>& sender, const CancelToken& token,
                    const TaskContext& task) {
    std::optional<CompareDone> done =
        compare_trees(left, right, [&](std::uint64_t files) { sender.send(CompareMessage(CompareProgress{files})); }, token, task);
    sender.send(CompareMessage(done ? std::move(*done) : CompareDone{}));
}

CompareScan start_compare_scan(TaskService& tasks, const LocalPath& left, const LocalPath& right, RepaintHandle repaint) {
    Channel<CompareMessage> channel = make_channel<CompareMessage>();
    CompareScan scan;
    scan.receiver = std::move(channel.receiver);
    TaskStart start;
    start.name = "compare scan";
    start.priority = TaskPriority::Background;
    start.body = [sender = channel.sender, left, right](TaskContext& task) { compare_worker(left, right, sender, task.cancel_token(), task); };
    start.ended = [repaint] { repaint.now(); };
    start.not_started = [sender = channel.sender, repaint](const Error&) {
        if (sender.send(CompareMessage(CompareDone{}))) repaint.now();
    };
    scan.task = tasks.start(std::move(start));
    return scan;
}

}  // namespace quennel
