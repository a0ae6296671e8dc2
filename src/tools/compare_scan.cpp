/*
 * Walks two folder trees into packed lists of paths and merges the lists into rows that each carry
 * a status. The walk yields paths in the order compare_path_less defines, and the merge relies on
 * that: it holds one reader on each list, compares only their current paths and gives memory back
 * behind them. A scan fills both trees, possibly on two threads that share just the counters and
 * the progress call. Only then are the rows counted, reserved and merged, and the result leaves
 * through a channel as the task's last message.
 */
#include "tools/compare_scan.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include <algorithm>
#include <memory>

#include "core/path_text.h"
#include "platform/dir_reader.h"

namespace quennel {

// Must agree with the walk's order, or the merge would miss equal paths. A plain comparison of
// whole strings would not do: '.' sorts before '/', so "a.txt" would precede "a/b.txt", while the
// walk visits folder "a" first.
bool compare_path_less(std::string_view a, std::string_view b) {
    for (;;) {
        const std::size_t ea = a.find('/');
        const std::size_t eb = b.find('/');
        const std::string_view ca = a.substr(0, ea);
        const std::string_view cb = b.substr(0, eb);
        if (ca != cb) return ca < cb;  // byte order; a prefix comes first
        // All components so far are equal and at least one path ends here. The shorter one is
        // less; two equal paths give false both ways, which the merge reads as the same path.
        if (ea == std::string_view::npos || eb == std::string_view::npos) return ea == std::string_view::npos && eb != std::string_view::npos;
        a.remove_prefix(ea + 1);
        b.remove_prefix(eb + 1);
    }
}

// Presence decides first, then link flag and size, then the times. A time missing on either side
// is not a difference, so equal sizes alone then give Identical.
CompareStatus classify_compare(const CompareSideSlot& left, const CompareSideSlot& right) {
    if (left && !right) return CompareStatus::LeftOnly;
    if (!left && right) return CompareStatus::RightOnly;
    if (!left && !right) return CompareStatus::Identical;
    if (left->link != right->link || left->size != right->size) return CompareStatus::Different;
    if (const std::optional<FileTime> lt = left->modified(), rt = right->modified(); lt && rt) {
        const FileTime l = *lt, r = *rt;
        // The larger minus the smaller, so it does not matter which side is newer. A gap of
        // 29,999,999 ticks is still Identical, one of 30,000,000 is Different.
        const FileTime apart = l > r ? l - r : r - l;
        if (apart >= compare_time_tolerance) return CompareStatus::Different;
    }
    return CompareStatus::Identical;
}

//-----------------------------------------------------------------------------
// One side's tree
//-----------------------------------------------------------------------------

namespace {

// Records are copied in and out of the blocks with memcpy, which needs a trivially copyable side.
static_assert(std::is_trivially_copyable_v<CompareSide> && sizeof(CompareSide) == 24 && sizeof(CompareSideSlot) == 24);

// A path's record in a block: this head, then the path's bytes, padded to the head's alignment.
struct RecordHead {
    CompareSide side;
    std::uint32_t path_size = 0;
};

// The usual size of a block; a record that needs more gets a block of its own size.
constexpr std::size_t tree_block_bytes = std::size_t{1} << 20;

// Rounds up so that the next head starts aligned. With a head of 32 bytes aligned to 8, a path of
// 5 bytes takes (32 + 5 + 7) / 8 * 8 = 40 bytes, and one of 9 takes 48.
constexpr std::size_t record_bytes(std::size_t path_size) {
    constexpr std::size_t align = alignof(RecordHead);
    return (sizeof(RecordHead) + path_size + align - 1) / align * align;
}

// Reads a tree's records from the front; the tree is not changed.
class TreeReader {
public:
    // Keeps a reference to the tree's blocks, so the tree must outlive the reader and get no
    // records meanwhile. side() and path() may be asked only while done() is false.
    explicit TreeReader(const CompareTree& tree) : blocks_(tree.blocks) { load(); }
    bool done() const { return block_ == blocks_.size(); }
    std::size_t block() const { return block_; }
    const CompareSide& side() const { return head_.side; }
    // A view into the block itself: it must be copied before that block is released.
    std::string_view path() const { return {blocks_[block_].data + offset_ + sizeof(RecordHead), head_.path_size}; }
    void next() {
        offset_ += record_bytes(head_.path_size);
        // A record never spans two blocks, so the offset meets `used` exactly after the last one.
        // The next block is read without a check because add() makes a block only to put a record
        // in it.
        if (offset_ == blocks_[block_].used) {
            ++block_;
            offset_ = 0;
        }
        load();
    }

private:
    void load() {
        if (!done()) std::memcpy(&head_, blocks_[block_].data + offset_, sizeof head_);
    }

    const std::vector<CompareTree::Block>& blocks_;
    std::size_t block_ = 0;
    std::size_t offset_ = 0;
    RecordHead head_;
};

}  // namespace

CompareTree::Block::Block(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null, so a null test would let it
    // through.
    if (p == MAP_FAILED) throw std::bad_alloc();
    data = static_cast<char*>(p);
    capacity = bytes;
}

// The source is left empty, so that one Block alone unmaps the memory. The mapping stays where it
// is when the vector of blocks grows.
CompareTree::Block::Block(Block&& other) noexcept
    : data(std::exchange(other.data, nullptr)), capacity(std::exchange(other.capacity, 0)), used(std::exchange(other.used, 0)) {}

CompareTree::Block& CompareTree::Block::operator=(Block&& other) noexcept {
    if (this != &other) {
        release();
        data = std::exchange(other.data, nullptr);
        capacity = std::exchange(other.capacity, 0);
        used = std::exchange(other.used, 0);
    }
    return *this;
}

CompareTree::Block::~Block() { release(); }

// May be called again on an emptied block: the merge releases blocks early and their destructors
// still run later.
void CompareTree::Block::release() {
    if (data) munmap(data, capacity);
    data = nullptr;
    capacity = 0;
    used = 0;
}

// Paths must be added in compare_path_less order; nothing here checks or sorts them. Folder "a"
// and name "b.txt" give a path of 7 bytes.
void CompareTree::add(std::string_view folder, std::string_view name, const CompareSide& side) {
    const std::size_t path_size = folder.empty() ? name.size() : folder.size() + 1 + name.size();
    const std::size_t bytes = record_bytes(path_size);
    // A record that does not fit leaves the rest of the last block unused and starts a new one.
    if (blocks.empty() || blocks.back().capacity - blocks.back().used < bytes) blocks.emplace_back(std::max(tree_block_bytes, bytes));
    Block& block = blocks.back();
    char* at = block.data + block.used;
    RecordHead head;
    head.side = side;
    head.path_size = static_cast<std::uint32_t>(path_size);
    std::memcpy(at, &head, sizeof head);
    char* path = at + sizeof head;
    if (!folder.empty()) {
        std::memcpy(path, folder.data(), folder.size());
        path += folder.size();
        *path++ = '/';
    }
    std::memcpy(path, name.data(), name.size());
    block.used += bytes;
    ++count_;
}

namespace {

// Folders below this many levels above the one being read give their descriptor back, and are
// opened again through ".." when the walk returns to them: a deep chain holds few descriptors.
constexpr std::size_t open_ancestors = 64;

// A folder in the middle of its walk. Device and inode are noted on entry, to recognize the folder
// if it has to be opened again.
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

// Keeps its own stack of frames instead of recursing, so a deep tree does not use up the thread's
// stack. A sub-folder's frame goes on top and is finished before its parent takes the next name.
// When canceled, `files` keeps what was added so far.
void scan_compare_tree(const LocalPath& root, CompareTree& files, const CompareProgressCall& progress, CompareCounts& counts,
                       const CancelToken& token) {
    std::vector<Frame> stack;
    // Relaxed order is enough, since the counter guards no other data.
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
        // Indexes are sorted rather than the names, which stay where the listing put them.
        for (std::uint32_t i = 0; i < frame.order.size(); ++i) frame.order[i] = i;
        const FolderNames& names = frame.names;
        std::sort(frame.order.begin(), frame.order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return names.name(names.names[a]) < names.name(names.names[b]); });
        stack.push_back(std::move(frame));
        // With 65 frames the index is 65 - 1 - 64 = 0, so the root is the first to give its
        // descriptor back. One per push is enough, as the stack grows by one frame at a time.
        if (stack.size() > open_ancestors) stack[stack.size() - 1 - open_ancestors].fd.reset();
    };
    // Leaves the top frame; a parent whose descriptor was given back is opened again through "..",
    // and must be the folder it was (else the walk cannot go on above it: what is left is counted).
    const auto leave = [&] {
        // Taken out before the frame is popped, because ".." is opened relative to it.
        UniqueFd child = std::move(stack.back().fd);
        stack.pop_back();
        while (!stack.empty() && !stack.back().fd.valid()) {
            UniqueFd parent;
            ItemStat st;
            // The folder may have been moved during the walk, and ".." would then lead to another
            // one; device and inode tell.
            if (child.valid() && open_folder_at(child.get(), "..", parent) == 0 && stat_open_folder(parent.get(), st) == 0 &&
                st.device == stack.back().device && st.inode == stack.back().inode) {
                stack.back().fd = std::move(parent);
                return;
            }
            unreadable();
            // With no child left, the frames below cannot be reached either. If 70 levels were
            // open, frames 0 to 5 gave their descriptors back; a failure at frame 5 counts and
            // drops all six, and the walk ends.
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
        // Moves on before the item is looked at, so a skipped name is not taken twice and the walk
        // resumes after a sub-folder.
        const FolderName& n = top.names.names[top.order[top.next++]];
        ItemStat st;
        if (const int error = stat_item_at(top.fd.get(), top.names.c_name(n), st); error != 0) {
            if (error != ENOENT) unreadable();  // one gone since the listing is no loss
            continue;
        }
        if (st.kind != ItemKind::Folder && st.kind != ItemKind::File && st.kind != ItemKind::Link) continue;  // special files are no rows
        const std::string_view name = top.names.name(n);
        if (st.kind == ItemKind::Folder) {
            UniqueFd fd;
            if (const int error = open_folder_at(top.fd.get(), top.names.c_name(n), fd); error != 0) {
                if (error != ENOENT) unreadable();
                continue;
            }
            // The path is complete before enter() is called: its push may move the frames, after
            // which `top` no longer holds.
            PathString rel;
            rel.reserve(top.rel.size() + 1 + name.size());
            if (!top.rel.empty()) {
                rel += top.rel;
                rel += '/';
            }
            rel += name;
            enter(std::move(fd), std::move(rel));
            continue;
        }
        files.add(top.rel, name, CompareSide{st.size, st.modified, st.kind == ItemKind::Link});
        // fetch_add returns the count before this file, hence the + 1. Each number goes to one
        // walk only, so every multiple of the step is reported once.
        const std::uint64_t scanned = counts.files.fetch_add(1, std::memory_order_relaxed) + 1;
        if (scanned % compare_progress_step == 0 && progress) progress(scanned);
    }
}

// Takes the same branches as merge_compare_trees and must stay in step with it. Left {a, b} and
// right {b, c} give 3.
std::size_t merged_compare_count(const CompareTree& left, const CompareTree& right) {
    TreeReader l(left), r(right);
    std::size_t count = 0;
    while (!l.done() || !r.done()) {
        ++count;
        // An exhausted side is tested first, since its path() may not be read. The last branch is
        // reached only with both sides present and their paths equal.
        if (r.done() || (!l.done() && compare_path_less(l.path(), r.path()))) {
            l.next();
        } else if (l.done() || compare_path_less(r.path(), l.path())) {
            r.next();
        } else {
            l.next();
            r.next();
        }
    }
    return count;
}

void merge_compare_trees(CompareTree& left, CompareTree& right, const std::function<void(CompareEntry&&)>& each) {
    {
        // The readers refer to the trees' blocks, so their scope ends before the trees are
        // replaced below.
        TreeReader l(left), r(right);
        std::size_t l_passed = 0, r_passed = 0;
        while (!l.done() || !r.done()) {
            CompareEntry e;
            if (r.done() || (!l.done() && compare_path_less(l.path(), r.path()))) {
                // Copied before next(), since the view ends with its block.
                e.rel_path = PathString(l.path());
                e.left = l.side();
                l.next();
            } else if (l.done() || compare_path_less(r.path(), l.path())) {
                e.rel_path = PathString(r.path());
                e.right = r.side();
                r.next();
            } else {
                e.rel_path = PathString(l.path());
                e.left = l.side();
                e.right = r.side();
                l.next();
                r.next();
            }
            e.status = classify_compare(e.left, e.right);
            each(std::move(e));
            // Only blocks the reader has left are released. They stay in the vector as empty
            // entries, so its indexes still hold; an exhausted reader stands past the last block,
            // which is then released too.
            for (; l_passed < l.block(); ++l_passed) left.blocks[l_passed].release();
            for (; r_passed < r.block(); ++r_passed) right.blocks[r_passed].release();
        }
    }
    left = CompareTree();
    right = CompareTree();
}

bool scan_compare_sides(const LocalPath& left, const LocalPath& right, CompareTree& left_files, CompareTree& right_files,
                        std::uint64_t& unreadable, const CompareProgressCall& progress, const CancelToken& token, const TaskContext& task) {
    CompareCounts counts;
    {
        // The helper writes to `counts` and `right_files` by reference, so the team's scope closes
        // before the totals are read. Each tree is filled by one thread alone.
        HelperTeam team(task);
        const bool helped = team.start([&] { scan_compare_tree(right, right_files, progress, counts, token); });
        scan_compare_tree(left, left_files, progress, counts, token);
        // With no helper, the right side is walked here after the left one.
        if (!helped) scan_compare_tree(right, right_files, progress, counts, token);
    }
    unreadable += counts.unreadable.load();
    // The walks do not say whether they were cut short, so the token is asked again. A cancel that
    // comes after the last file also gives false.
    return !token.stop_requested();
}

std::optional<CompareDone> compare_trees(const LocalPath& left, const LocalPath& right, const CompareProgressCall& progress,
                                         const CancelToken& token, const TaskContext& task) {
    CompareTree left_files, right_files;
    CompareDone done;
    if (!scan_compare_sides(left, right, left_files, right_files, done.unreadable, progress, token, task)) return std::nullopt;
    // The exact count spares the list from growing, and so from holding two copies of itself,
    // while the merge runs.
    done.entries.reserve(merged_compare_count(left_files, right_files));
    merge_compare_trees(left_files, right_files, [&](CompareEntry&& e) { done.entries.push_back(std::move(e)); });
    return done;
}

// Progress may be sent from both walks' threads. Done is sent once both have returned, so no
// progress follows it.
void compare_worker(const LocalPath& left, const LocalPath& right, const Sender<CompareMessage>& sender, const CancelToken& token,
                    const TaskContext& task) {
    std::optional<CompareDone> done = compare_trees(
        left, right, [&](std::uint64_t files) { sender.send(CompareMessage(CompareProgress{files})); }, token, task);
    sender.send(CompareMessage(done ? std::move(*done) : CompareDone{}));
}

CompareScan start_compare_scan(TaskService& tasks, const LocalPath& left, const LocalPath& right, RepaintHandle repaint) {
    Channel<CompareMessage> channel = make_channel<CompareMessage>();
    CompareScan scan;
    scan.receiver = std::move(channel.receiver);
    TaskStart start;
    start.name = "compare scan";
    start.priority = TaskPriority::Background;
    // The paths are captured by value, because the task may run after the caller's references have
    // ended.
    start.body = [sender = channel.sender, left, right](TaskContext& task) { compare_worker(left, right, sender, task.cancel_token(), task); };
    start.ended = [repaint] { repaint.now(); };
    start.not_started = [sender = channel.sender, repaint](const Error&) {
        // Repaints only if the message was sent.
        if (sender.send(CompareMessage(CompareDone{}))) repaint.now();
    };
    scan.task = tasks.start(std::move(start));
    return scan;
}

}  // namespace quennel
