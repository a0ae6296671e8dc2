#include "view/quick_view_content.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/unicode_text.h"
#include "view/extension_classes.h"
#include "view/file_reading.h"
#include "view/isolated_pictures.h"
#include "view/picture_decoders.h"

namespace quennel {

namespace {

constexpr std::chrono::milliseconds quick_view_shutdown_wait{2000};

QuickViewContent picture_content(std::optional<RgbaImage> picture) {
    QuickViewContent content;
    if (!picture || !picture->valid()) {
        content.kind = QuickViewKind::NoPicture;
        return content;
    }
    content.kind = QuickViewKind::Picture;
    content.picture_width = picture->width;
    content.picture_height = picture->height;
    content.picture = std::move(picture);
    return content;
}

std::optional<std::uint64_t> file_size(const LocalPath& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

std::optional<std::string> quick_view_text(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    std::size_t pos = 0, chars = 0;
    while (pos < bytes.size() && chars < quick_view_text_max_chars) {
        decode_utf8_at(bytes, pos);
        ++chars;
    }
    return std::string(bytes.substr(0, pos));
}

QuickViewLoad load_quick_view_content(PictureDecoders& decoders, const LocalPath& path, std::string_view extension, int max_texture_side,
                                      const CancelToken& cancel) {
    QuickViewLoad load;
    load.size = file_size(path);
    try {
        const int texture_side = std::max(max_texture_side, 1);
        const PictureRoad road = picture_road(extension);
        if (road != PictureRoad::None) {
            // A RAW photo is developed within a box of its own.
            const int side = road == PictureRoad::Raw ? static_cast<int>(quick_view_raw_side) : std::min(texture_side, quick_view_picture_max_side);
            const PictureSizes sizes{side, static_cast<std::uint64_t>(texture_side) * static_cast<std::uint64_t>(texture_side), quick_view_pdf_width,
                                     quick_view_shell_size};
            load.content = picture_content(isolated_picture(decoders, path, extension, sizes, cancel));
        } else {
            load.content.kind = QuickViewKind::Unavailable;
            const std::optional<std::vector<std::uint8_t>> bytes = read_regular_file(path, quick_view_text_max_bytes);
            if (bytes) {
                std::optional<std::string> text = quick_view_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
                if (text) {
                    load.content.kind = QuickViewKind::Text;
                    load.content.text = std::move(*text);
                }
            }
        }
    } catch (...) {
        load.content = QuickViewContent{};
        load.content.kind = picture_road(extension) == PictureRoad::None ? QuickViewKind::Unavailable : QuickViewKind::NoPicture;
    }
    return load;
}

QuickView start_quick_view(TaskService& tasks, const RepaintHandle& repaint, std::shared_ptr<PictureDecoders> decoders, const PathString& path,
                           const std::optional<LocalPath>& local, int max_texture_side, std::uint64_t serial) {
    QuickView view;
    view.path = path;
    view.name = utf8_lossy(path_file_name(path));
    view.extension = preview_extension_of(path_file_name(path));
    view.serial = serial;
    if (!local) {
        view.content.kind = picture_road(view.extension) == PictureRoad::None ? QuickViewKind::Unavailable : QuickViewKind::NoPicture;
        return view;
    }
    if (!decoders) decoders = std::make_shared<PictureDecoders>();
    Channel<QuickViewLoad> channel = make_channel<QuickViewLoad>();
    TaskStart start;
    start.name = "quick view";
    start.group = tasks.group("quick view", 0);
    start.shutdown_wait = quick_view_shutdown_wait;
    auto sent = std::make_shared<bool>(false);
    start.body = [decoders = std::move(decoders), file = *local, extension = view.extension, max_texture_side, sender = channel.sender,
                  sent](TaskContext& task) {
        *sent = sender.send(load_quick_view_content(*decoders, file, extension, max_texture_side, task.cancel_token()));
    };
    start.ended = [sent, repaint] {
        if (*sent) repaint.now();
    };
    start.not_started = [sender = channel.sender, repaint](const Error&) {
        QuickViewLoad load;
        load.content.kind = QuickViewKind::Unavailable;
        if (sender.send(std::move(load))) repaint.now();
    };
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
        load->content.kind = QuickViewKind::Unavailable;
    }
    view.content = std::move(load->content);
    view.size = load->size;
    view.pending.reset();
    view.task = 0;
    return true;
}

void cancel_quick_view(TaskService& tasks, QuickView& view) {
    if (view.task != 0) tasks.cancel(view.task);
    view.task = 0;
}

}  // namespace quennel
