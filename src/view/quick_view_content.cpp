/*
 * Makes the content of one quick view in a task and hands it to the window's state through a
 * channel. start_quick_view builds the view and starts the task, whose body makes the file system,
 * runs load_quick_view_content and sends one QuickViewLoad. The loader looks at the item first,
 * then either has a picture decoded or reads the whole file as text; each way out before that
 * leaves the content Unavailable. take_quick_view_content moves the load into the view and clears
 * the pending state, so it succeeds once per view. cancel_quick_view needs the task number that is
 * cleared there.
 */
#include "view/quick_view_content.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <stop_token>

#include "core/unicode_text.h"
#include "fs/local_file_system.h"
#include "view/extension_classes.h"
#include "view/isolated_pictures.h"
#include "view/picture_decoders.h"

namespace quennel {

namespace {

constexpr std::chrono::milliseconds quick_view_shutdown_wait{2000};

// A missing picture and one whose pixels are not valid both become NoPicture, so a content of kind
// Picture starts out with usable pixels.
QuickViewContent picture_content(std::optional<RgbaImage> picture) {
    QuickViewContent content;
    if (!picture || !picture->valid()) {
        content.kind = QuickViewKind::NoPicture;
        return content;
    }
    content.kind = QuickViewKind::Picture;
    // The sides are copied before the move, since they must remain when the pixels are later taken
    // out for the texture.
    content.picture_width = picture->width;
    content.picture_height = picture->height;
    content.picture = std::move(picture);
    return content;
}

// stat follows links, so for a link this is the size of its target.
std::optional<std::uint64_t> file_size(const LocalPath& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// The whole file when it holds at most `limit` bytes; none when it holds more, cannot be read, or
// the load was canceled.
std::optional<std::string> read_at_most(FileSystem& files, const LocationPath& path, std::uint64_t limit, const CancelToken& cancel) {
    Result<std::unique_ptr<InputStream>> stream = files.open_read(path);
    if (!stream) return std::nullopt;
    std::string bytes;
    std::size_t used = 0;
    for (;;) {
        if (cancel.stop_requested()) return std::nullopt;
        // One byte beyond the limit tells a file that is too large.
        if (used == bytes.size()) bytes.resize(std::min<std::size_t>(std::max<std::size_t>(bytes.size() * 2, 64 * 1024), limit + 1));
        // Still full after the resize means that limit + 1 bytes were read. With a limit of
        // 2,097,152 the buffer grows 65,536, 131,072 and so on to 2,097,152, then 2,097,153. A
        // file of exactly the limit leaves that last byte free, its next read returns 0 and it is
        // accepted; one byte more fills the buffer and ends here.
        if (used == bytes.size()) return std::nullopt;
        Result<std::size_t> n = (*stream)->read(std::span<char>(bytes.data() + used, bytes.size() - used));
        if (!n) return std::nullopt;
        if (*n == 0) break;
        used += *n;
    }
    // Cuts off the part of the buffer that no read has filled.
    bytes.resize(used);
    return bytes;
}

QuickViewContent unavailable() {
    QuickViewContent content;
    content.kind = QuickViewKind::Unavailable;
    return content;
}

}  // namespace

// All the bytes are checked, not only those kept: a malformed byte after the 200,000th character
// still gives none. The cut falls at a position the decoder has reached, so it never splits a
// character.
std::optional<std::string> quick_view_text(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    std::size_t pos = 0, chars = 0;
    while (pos < bytes.size() && chars < quick_view_text_max_chars) {
        decode_utf8_at(bytes, pos);
        ++chars;
    }
    return std::string(bytes.substr(0, pos));
}

QuickViewLoad load_quick_view_content(PictureDecoders& decoders, FileSystem& files, const LocationPath& path, std::string_view extension,
                                      int max_texture_side, const CancelToken& cancel, BoundedReads* reads) {
    QuickViewLoad load;
    load.content = unavailable();
    // Set only for a local path when reads is given. It then chooses, for each access below,
    // between the bounded read and a direct call on this thread.
    const LocalPath* bounded = reads != nullptr ? local_path_of(path) : nullptr;
    try {
        // Two layers: an empty optional means that the bounded read gave no answer, and the Result
        // inside holds the outcome of stat itself. The first ends the load; a failed stat still
        // lets a picture be tried.
        const std::optional<Result<ItemInfo>> stated =
            bounded ? reads->run<Result<ItemInfo>>(
                          *bounded, [file = *bounded] { return std::optional(LocalFileSystem().stat(file)); }, cancel)
                    : std::optional(files.stat(path));
        if (!stated) return load;
        const Result<ItemInfo>& info = *stated;
        // A link's own size is not taken, so size stays empty and is filled in further down from
        // what the link names.
        if (info && info->type == ItemType::File) load.size = info->size;
        const PictureRoad road = picture_road(extension);
        if (road != PictureRoad::None) {
            const LocalPath* local = local_path_of(path);
            if (local == nullptr) return load;
            if (!load.size)
                load.size = bounded ? reads->run<std::uint64_t>(
                                          *local, [file = *local] { return file_size(file); }, cancel)
                                    : file_size(*local);  // a link: its target's
            const int texture_side = std::max(max_texture_side, 1);
            // A RAW photo is developed within a box of its own.
            const int side =
                road == PictureRoad::Raw ? static_cast<int>(quick_view_raw_side) : std::min(texture_side, quick_view_picture_max_side);
            // The factors are widened before they are multiplied, so a large side cannot overflow
            // int. A max_texture_side of 2,048 gives a side of 2,048 and at most 4,194,304 pixels;
            // 16,384 gives a side of 4,096 and at most 268,435,456 pixels.
            const PictureSizes sizes{side, static_cast<std::uint64_t>(texture_side) * static_cast<std::uint64_t>(texture_side),
                                     quick_view_pdf_width, quick_view_shell_size};
            load.content = picture_content(isolated_picture(decoders, *local, extension, sizes, cancel, reads));
            return load;
        }
        // A link is read through to what it names; a folder, a device or a file too large is not read.
        if (!info || info->type == ItemType::Folder || info->type == ItemType::Other) return load;
        // Spares reading a file already known to be too large. A link passes this test whatever
        // its target holds, and read_at_most then applies the limit to the bytes themselves.
        if (info->type == ItemType::File && info->size > quick_view_text_max_bytes) return load;
        // The function given to reads owns copies of path and cancel and makes its own
        // LocalFileSystem, so it refers to nothing that belongs to this call.
        std::optional<std::string> bytes = bounded ? reads->run<std::string>(
                                                         *bounded,
                                                         [path, cancel] {
                                                             LocalFileSystem local_files;
                                                             return read_at_most(local_files, path, quick_view_text_max_bytes, cancel);
                                                         },
                                                         cancel)
                                                   : read_at_most(files, path, quick_view_text_max_bytes, cancel);
        if (!bytes) return load;
        if (!load.size) load.size = bytes->size();
        if (std::optional<std::string> text = quick_view_text(*bytes)) {
            load.content.kind = QuickViewKind::Text;
            load.content.text = std::move(*text);
        }
    } catch (...) {
        // A content set before the exception is thrown away, while a size already found is kept.
        // The extension decides whether the window reports a failed picture or a file that cannot
        // be shown.
        load.content = QuickViewContent{};
        load.content.kind = picture_road(extension) == PictureRoad::None ? QuickViewKind::Unavailable : QuickViewKind::NoPicture;
    }
    return load;
}

// Returns at once. Unless the view is Unavailable from the start, its content is Loading, and the
// caller has to poll it with take_quick_view_content.
QuickView start_quick_view(TaskService& tasks, const RepaintHandle& repaint, std::shared_ptr<PictureDecoders> decoders,
                           const FileSystemServices& services, FileSystemMaker make_files, const PathString& path,
                           const std::optional<LocationPath>& file, int max_texture_side, std::uint64_t serial,
                           std::shared_ptr<BoundedReads> reads) {
    QuickView view;
    view.path = path;
    view.name = utf8_lossy(path_file_name(path));
    view.extension = preview_extension_of(path_file_name(path));
    view.serial = serial;
    // No task is started here, so pending stays empty and task stays 0; taking in and canceling
    // then do nothing.
    if (!file || !make_files) {
        view.content = unavailable();
        return view;
    }
    if (!decoders) decoders = std::make_shared<PictureDecoders>();
    if (!reads) reads = std::make_shared<BoundedReads>(tasks);
    Channel<QuickViewLoad> channel = make_channel<QuickViewLoad>();
    TaskStart start;
    start.name = "quick view";
    start.group = tasks.group("quick view", 0);
    start.shutdown_wait = quick_view_shutdown_wait;
    auto sent = std::make_shared<bool>(false);
    // Everything the body needs is copied or moved into it, because the view and the arguments may
    // be gone when it runs. The shared decoders and reads live at least as long as the body does.
    start.body = [decoders = std::move(decoders), services, make_files = std::move(make_files), file = *file, extension = view.extension,
                  max_texture_side, reads = std::move(reads), sender = channel.sender, sent](TaskContext& task) {
        QuickViewLoad load;
        load.content = unavailable();
        // A cancel closes a connection whose read waits on a stalled server.
        if (Result<ReachedFileSystem> reached = make_files(services, task); reached && !task.canceled()) {
            // reached is declared in the condition and so stays alive for the whole load, which
            // reads through its file system.
            load =
                load_quick_view_content(*decoders, *reached->file_system, file, extension, max_texture_side, task.cancel_token(), reads.get());
        }
        *sent = sender.send(std::move(load));
    };
    start.ended = [sent, repaint] {
        if (*sent) repaint.now();
    };
    // Answers in place of a body that never ran; otherwise the window would have no result to
    // show.
    start.not_started = [sender = channel.sender, repaint](const Error&) {
        QuickViewLoad load;
        load.content = unavailable();
        if (sender.send(std::move(load))) repaint.now();
    };
    // The task's functions now hold the only senders, so their end shows as a disconnect in
    // take_quick_view_content.
    channel.sender.reset();
    view.pending = std::move(channel.receiver);
    view.task = tasks.start(std::move(start));
    return view;
}

bool take_quick_view_content(QuickView& view) {
    if (view.content.kind != QuickViewKind::Loading || !view.pending) return false;
    std::optional<QuickViewLoad> load = view.pending.try_recv();
    if (!load) {
        if (!view.pending.disconnected()) return false;
        load = QuickViewLoad{};
        // The kind must be set: a default QuickViewLoad is of kind Loading, and with pending
        // cleared below the window would go on loading forever.
        load->content.kind = QuickViewKind::Unavailable;
    }
    view.content = std::move(load->content);
    view.size = load->size;
    view.pending.reset();
    view.task = 0;
    return true;
}

// Clearing task makes a second call harmless. The content and pending are left as they are, so
// this suits a view about to be dropped.
void cancel_quick_view(TaskService& tasks, QuickView& view) {
    if (view.task != 0) tasks.cancel(view.task);
    view.task = 0;
}

}  // namespace quennel
