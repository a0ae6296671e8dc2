// Index of this file:
// [SECTION] What a preview shows
// [SECTION] The hover preview of the list views
#include "view/preview_content.h"

#include <sys/stat.h>

#include <chrono>
#include <string_view>

#include "core/unicode_text.h"
#include "view/extension_classes.h"
#include "view/file_reading.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] What a preview shows
//-----------------------------------------------------------------------------

PreviewContent preview_content_of_sample(std::span<const std::uint8_t> sample) {
    // An empty sample is Unavailable, and leaving here also keeps the division below from dividing
    // by zero.
    if (sample.empty()) return {};
    std::size_t control = 0;
    for (const std::uint8_t byte : sample) control += byte < 0x09 ? 1 : 0;
    // Tab, LF and CR are 09 and above and so do not count. In a full sample of 4,096 bytes, 81 low
    // bytes (0.0198) still pass as text and 82 (0.0200 and a little) do not.
    if (static_cast<float>(control) / static_cast<float>(sample.size()) > 0.02f) return {};
    std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(sample.data()), sample.size()));
    // A last line feed ends the last line; it starts no empty one.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::string joined;
    std::size_t lines = 0, start = 0;
    // start may equal the size: "a\n\n" has become "a\n", and the pass with start 2 adds the empty
    // second line. An empty text needs its own test, since start 0 would otherwise count as one
    // empty line.
    while (lines < preview_max_lines && start <= text.size() && !text.empty()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (lines > 0) joined += '\n';
        joined += line;
        ++lines;
        if (last) break;
        start = end + 1;
    }
    bool blank = true;
    // decode_utf8_at moves pos forward itself, so the loop has no step of its own; it ends at the
    // first character that is not white space.
    for (std::size_t pos = 0; pos < joined.size() && blank;) blank = is_unicode_space(decode_utf8_at(joined, pos));
    if (blank) return {};
    return PreviewContent{PreviewKind::Text, std::move(joined)};
}

PreviewContent load_preview_content(const LocalPath& path) {
    // The name alone decides here, so a picture that is missing or broken is still answered as
    // Thumbnail.
    if (is_previewable_extension(preview_extension_of(path_file_name(path.str())))) return PreviewContent{PreviewKind::Thumbnail, {}};
    const std::optional<std::vector<std::uint8_t>> sample = read_regular_file_start(path, preview_sample_bytes);
    if (!sample) return {};
    return preview_content_of_sample(*sample);
}

HoverPreviewAnswer load_hover_preview(const LocalPath& path, bool link) {
    HoverPreviewAnswer answer;
    answer.content = load_preview_content(path);
    struct stat st {};
    // stat follows the link, so the size is that of what it names. A broken link, or one to a
    // folder or a device, leaves target_size empty.
    if (link && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) answer.target_size = static_cast<std::uint64_t>(st.st_size);
    return answer;
}

//-----------------------------------------------------------------------------
// [SECTION] The hover preview of the list views
//-----------------------------------------------------------------------------

namespace {

// At most this many files are being read at once.
constexpr std::size_t max_preview_reads = 2;
constexpr std::chrono::milliseconds preview_shutdown_wait{500};

}  // namespace

// The cache keeps the address of tasks, so the service must outlive every use of the cache.
HoverPreviewCache new_hover_preview_cache(TaskService& tasks, RepaintHandle repaint, std::shared_ptr<BoundedReads> reads) {
    HoverPreviewCache cache;
    cache.tasks = &tasks;
    cache.reads = reads ? std::move(reads) : std::make_shared<BoundedReads>(tasks);
    cache.group = tasks.group("previews", max_preview_reads);
    cache.repaint = std::move(repaint);
    return cache;
}

// The reference points into cache.current: it holds until a call with another path puts a new
// preview there.
const HoverPreview& hover_preview_for(HoverPreviewCache& cache, const PathString& path, const std::optional<LocalPath>& local, bool link) {
    // Only the path is compared. Other values of local or link for the same path do not start a
    // new decision.
    if (cache.current && paths_equal(cache.current->path, path)) return *cache.current;
    // task is nonzero only while an answer is awaited; taking the answer in sets it back to 0.
    if (cache.current && cache.current->task != 0 && cache.tasks) cache.tasks->cancel(cache.current->task);
    HoverPreview preview;
    preview.path = path;
    if (is_previewable_extension(preview_extension_of(path_file_name(path))) && !(link && local && cache.tasks != nullptr)) {
        // Asked from the thumbnail loader, which has nothing for a file without a local path.
        preview.content = PreviewContent{PreviewKind::Thumbnail, {}};
    } else if (!local || cache.tasks == nullptr) {
        // An Unavailable content is stored, not left empty, because an empty one means that the
        // file is still being decided.
        preview.content = PreviewContent{};
    } else {
        TaskStart start;
        Channel<HoverPreviewAnswer> channel = make_channel<HoverPreviewAnswer>();
        start.name = "hover preview";
        start.group = cache.group;
        start.shutdown_wait = preview_shutdown_wait;
        // Shared by the body and ended: the body notes whether its answer was sent, and ended asks
        // for a repaint only if it was.
        auto sent = std::make_shared<bool>(false);
        // The body holds copies of the path and a share of the reads, because it runs after this
        // call has returned. A read that gives no answer is sent on as a default answer, which is
        // Unavailable.
        start.body = [file = *local, link, reads = cache.reads, sender = channel.sender, sent](TaskContext& task) {
            std::optional<HoverPreviewAnswer> answer = reads->run<HoverPreviewAnswer>(
                file, [file, link] { return std::optional(load_hover_preview(file, link)); }, task.cancel_token());
            *sent = sender.send(answer ? std::move(*answer) : HoverPreviewAnswer{});
        };
        start.ended = [sent, repaint = cache.repaint] {
            if (*sent) repaint.now();
        };
        // Without a run of the body nothing would be sent, so the Unavailable answer and its
        // repaint come from here.
        start.not_started = [sender = channel.sender, repaint = cache.repaint](const Error&) {
            if (sender.send(HoverPreviewAnswer{})) repaint.now();
        };
        // From here on only the task's functions hold senders, so the receiver can report a
        // disconnect once they are gone.
        channel.sender.reset();
        preview.pending = std::move(channel.receiver);
        preview.task = cache.tasks->start(std::move(start));
    }
    // This also drops the previous file's receiver, so a late answer for that file cannot end up
    // in the new preview.
    cache.current = std::move(preview);
    return *cache.current;
}

// Does not wait: false means already decided, nothing pending, or no answer yet. Once it has
// returned true, content is set and later calls return false.
bool take_hover_preview_content(HoverPreviewCache& cache) {
    if (!cache.current || cache.current->content || !cache.current->pending) return false;
    std::optional<HoverPreviewAnswer> answer = cache.current->pending.try_recv();
    if (!answer) {
        // The task ended without an answer (dropped at shutdown): nothing to show.
        if (!cache.current->pending.disconnected()) return false;
        answer = HoverPreviewAnswer{};
    }
    cache.current->content = std::move(answer->content);
    cache.current->target_size = answer->target_size;
    cache.current->pending.reset();
    // With task at 0, hovering another file does not cancel a task that has already answered.
    cache.current->task = 0;
    return true;
}

}  // namespace quennel
