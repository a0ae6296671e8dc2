#include "pane/folder_size.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>

#include "core/path_text.h"
#include "platform/dir_reader.h"
#include "platform/mounts.h"

namespace quennel {

namespace {

// Walk threads of one computation: more join when the tree turns out to be wide.
constexpr std::size_t max_walk_threads = 4;

std::set<std::uint64_t> pseudo_devices() {
    std::set<std::uint64_t> devices;
    for (const MountEntry& m : read_mounts()) {
        if (is_pseudo_filesystem(m.fs_type)) devices.insert(makedev(m.major, m.minor));
    }
    return devices;
}

// A walk of one tree by up to max_walk_threads threads sharing a stack of folders.
class TreeWalk {
public:
    TreeWalk(const std::atomic<bool>* cancel) : cancel_(cancel), pseudo_(pseudo_devices()) {}

    std::optional<std::uint64_t> run(const LocalPath& folder) {
        stack_.push_back(folder.str());
        work();
        std::vector<std::thread> helpers;
        {
            std::lock_guard lock(mutex_);  // the stack is empty and nobody is busy: no helper starts now
            helpers.swap(helpers_);
        }
        for (std::thread& t : helpers) t.join();
        if (canceled()) return std::nullopt;
        return total_.load();
    }

private:
    bool canceled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }

    void work() {
        std::vector<std::string> found;
        FolderNames names;
        for (;;) {
            std::string folder;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !stack_.empty() || busy_ == 0; });
                if (stack_.empty()) {
                    changed_.notify_all();
                    return;
                }
                folder = std::move(stack_.back());
                stack_.pop_back();
                ++busy_;
            }
            found.clear();
            if (!canceled()) walk_folder(folder, found, names);
            {
                std::lock_guard lock(mutex_);
                --busy_;
                if (canceled()) stack_.clear();
                for (std::string& f : found) stack_.push_back(std::move(f));
                if (stack_.size() >= 2 && helpers_.size() + 1 < max_walk_threads && !canceled()) {
                    helpers_.emplace_back([this] { work(); });
                }
            }
            changed_.notify_all();
        }
    }

    void walk_folder(const std::string& folder, std::vector<std::string>& subfolders, FolderNames& names) {
        UniqueFd fd;
        if (open_folder_at(AT_FDCWD, folder.c_str(), fd) != 0) return;  // unreadable: counts 0
        ItemStat self;
        if (stat_open_folder(fd.get(), self) != 0 || pseudo_.count(self.device) != 0) return;
        names.bytes.clear();
        names.names.clear();
        [[maybe_unused]] const int err = read_folder_names(fd.get(), names);
        std::uint64_t sum = 0;
        for (const FolderName& n : names.names) {
            if (n.type == DT_DIR) {
                subfolders.push_back(join_path(folder, names.name(n)));
                continue;
            }
            ItemStat st;
            if (stat_item_at(fd.get(), names.c_name(n), st) != 0) continue;
            if (st.kind == ItemKind::Folder) {
                subfolders.push_back(join_path(folder, names.name(n)));
            } else {
                sum += st.size;  // files, and links as themselves
            }
        }
        total_.fetch_add(sum, std::memory_order_relaxed);
    }

    const std::atomic<bool>* cancel_;
    const std::set<std::uint64_t> pseudo_;
    std::atomic<std::uint64_t> total_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> stack_;
    std::size_t busy_ = 0;
    std::vector<std::thread> helpers_;
};

std::string size_key(const LocalPath& folder) { return normalize_path(folder.str()); }

}  // namespace

FolderSizeCache& FolderSizeCache::operator=(FolderSizeCache&& other) {
    if (this != &other) {
        cancel_all_folder_sizes(*this);
        sender = std::move(other.sender);
        receiver = std::move(other.receiver);
        sizes = std::move(other.sizes);
        in_flight = std::move(other.in_flight);
        running = std::move(other.running);
        revision = other.revision + 1;
    }
    return *this;
}

FolderSizeCache::~FolderSizeCache() { cancel_all_folder_sizes(*this); }

FolderSizeCache new_folder_size_cache() {
    FolderSizeCache cache;
    auto channel = make_channel<FolderSizeResult>();
    cache.sender = std::move(channel.sender);
    cache.receiver = std::move(channel.receiver);
    cache.in_flight = std::make_shared<std::atomic<std::size_t>>(0);
    return cache;
}

std::optional<std::uint64_t> compute_folder_size(const LocalPath& folder, const std::atomic<bool>& cancel) {
    return TreeWalk(&cancel).run(folder);
}

std::uint64_t compute_folder_size(const LocalPath& folder) { return TreeWalk(nullptr).run(folder).value_or(0); }

void folder_size_worker(Sender<FolderSizeResult> sender, LocalPath folder, std::shared_ptr<std::atomic<std::size_t>> in_flight,
                        RepaintHandle gui_context, CancelFlag cancel) {
    const std::optional<std::uint64_t> total = compute_folder_size(folder, *cancel);
    if (total) sender.send(FolderSizeResult{folder.str(), *total});
    in_flight->fetch_sub(1);
    if (total) gui_context.now();
}

std::optional<std::uint64_t> request_folder_size(FolderSizeCache& cache, const RepaintHandle& gui_context, const LocalPath& folder) {
    std::string key = size_key(folder);
    if (auto it = cache.sizes.find(key); it != cache.sizes.end()) return it->second;
    if (!cache.in_flight || cache.in_flight->load() >= max_folder_size_computations) return std::nullopt;
    cache.sizes.emplace(key, std::nullopt);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cache.running[key] = cancel;
    cache.in_flight->fetch_add(1);
    std::thread(folder_size_worker, cache.sender, folder, cache.in_flight, gui_context, cancel).detach();
    return std::nullopt;
}

FolderSizeSource folder_size_callback(FolderSizeCache& cache, RepaintHandle gui_context) {
    return [&cache, gui_context](const FileEntry& entry) -> std::optional<std::uint64_t> {
        auto folder = LocalPath::from_text(entry.path());
        if (!folder) return std::nullopt;
        return request_folder_size(cache, gui_context, *folder);
    };
}

void resort_by_folder_size(Tab& tab, FolderSizeCache& cache, const RepaintHandle& gui_context) {
    if (!is_local(tab) || tab.sort_column != SortColumn::Size) return;
    for (const FileEntry& e : tab.entries) {
        if (!e.is_dir || e.is_parent) continue;
        if (auto folder = LocalPath::from_text(e.path())) request_folder_size(cache, gui_context, *folder);
    }
    std::optional<PathString> cursor_path;
    if (tab.cursor < tab.entries.size()) cursor_path = tab.entries[tab.cursor].path();
    SortOptions options;
    options.column = tab.sort_column;
    options.order = tab.sort_order;
    options.folder_sizes = folder_size_callback(cache, gui_context);
    const std::size_t first = !tab.entries.empty() && tab.entries[0].is_parent ? 1 : 0;
    sort_entries(tab.entries, first, options);
    ++tab.listing_generation;
    if (cursor_path) {
        for (std::size_t i = 0; i < tab.entries.size(); ++i) {
            if (tab.entries[i].has_path(*cursor_path)) {
                tab.cursor = i;
                break;
            }
        }
    }
}

std::size_t take_folder_size_results(FolderSizeCache& cache) {
    std::size_t count = 0;
    while (auto result = cache.receiver.try_recv()) {
        std::string key = normalize_path(result->folder);
        // A computation canceled (or forgotten) after it had sent its result is not taken in.
        if (cache.running.erase(key) == 0) continue;
        cache.sizes[std::move(key)] = result->size;
        ++count;
    }
    if (count > 0) ++cache.revision;
    return count;
}

bool cancel_folder_size(FolderSizeCache& cache, const LocalPath& folder) {
    const std::string key = size_key(folder);
    auto it = cache.running.find(key);
    if (it == cache.running.end()) return false;
    it->second->store(true);
    cache.running.erase(it);
    if (auto s = cache.sizes.find(key); s != cache.sizes.end() && !s->second) cache.sizes.erase(s);
    ++cache.revision;
    return true;
}

void cancel_all_folder_sizes(FolderSizeCache& cache) {
    for (auto& [key, flag] : cache.running) {
        flag->store(true);
        if (auto s = cache.sizes.find(key); s != cache.sizes.end() && !s->second) cache.sizes.erase(s);
    }
    if (!cache.running.empty()) ++cache.revision;
    cache.running.clear();
}

void forget_folder_sizes(FolderSizeCache& cache) {
    cancel_all_folder_sizes(cache);
    if (!cache.sizes.empty()) ++cache.revision;
    cache.sizes.clear();
}

}  // namespace quennel
