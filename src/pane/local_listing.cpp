#include "pane/local_listing.h"

#include <algorithm>
#include <thread>

#include "core/path_text.h"
#include "core/utf8.h"
#include "platform/dir_reader.h"
#include "platform/os_error.h"

namespace quennel {

namespace {

// Folders this large have their items read by several threads.
constexpr std::size_t parallel_stat_threshold = 2048;
constexpr std::size_t max_stat_threads = 8;

struct StatSlot {
    ItemStat stat;
    bool ok = false;
};

void stat_range(int fd, const FolderNames& names, std::vector<StatSlot>& slots, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        slots[i].ok = stat_item_at(fd, names.c_name(names.names[i]), slots[i].stat) == 0;
    }
}

void stat_all(int fd, const FolderNames& names, std::vector<StatSlot>& slots) {
    const std::size_t n = names.names.size();
    std::size_t threads = 1;
    if (n >= parallel_stat_threshold) {
        const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
        threads = std::min({max_stat_threads, hw, n / (parallel_stat_threshold / 2)});
    }
    if (threads <= 1) {
        stat_range(fd, names, slots, 0, n);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    const std::size_t chunk = (n + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t) {
        const std::size_t begin = std::min(n, t * chunk), end = std::min(n, begin + chunk);
        pool.emplace_back([&, begin, end] { stat_range(fd, names, slots, begin, end); });
    }
    stat_range(fd, names, slots, 0, std::min(n, chunk));
    for (std::thread& t : pool) t.join();
}

}  // namespace

ListingResult list_local_folder(const LocalPath& folder, bool show_hidden) {
    UniqueFd fd;
    if (const int err = open_folder(folder, fd); err != 0) return make_error(os_error_text(err));
    FolderNames names;
    if (const int err = read_folder_names(fd.get(), names); err != 0 && names.names.empty()) {
        return make_error(os_error_text(err));
    }
    if (!show_hidden) {
        std::erase_if(names.names, [&](const FolderName& n) { return names.bytes[n.offset] == '.'; });
    }
    std::vector<StatSlot> slots(names.names.size());
    stat_all(fd.get(), names, slots);

    const SharedFolder shared = std::make_shared<const PathString>(normalize_path(folder.str()));
    std::vector<FileEntry> entries;
    entries.reserve(names.names.size());
    for (std::size_t i = 0; i < names.names.size(); ++i) {
        if (!slots[i].ok) continue;  // vanished or unreadable
        const ItemStat& st = slots[i].stat;
        const std::string_view raw = names.name(names.names[i]);
        FileEntry& e = entries.emplace_back();
        if (is_valid_utf8(raw)) {
            e.name.assign(raw);
        } else {
            e.name = utf8_lossy(raw);
            e.raw_name = std::make_shared<const std::string>(raw);
        }
        e.folder = shared;
        e.is_link = st.kind == ItemKind::Link;
        e.is_dir = st.kind == ItemKind::Folder;
        e.size = e.is_dir ? 0 : st.size;
        e.modified = st.modified;
        e.is_hidden = raw.front() == '.';
        if (!e.is_dir) e.extension = extension_of_name(e.name);
    }
    return entries;
}

}  // namespace quennel
