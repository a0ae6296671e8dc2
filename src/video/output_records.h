// Records of the output files that runs reserved, kept in the per-user data folder while each run
// goes on, so that an output left by a program that died (killed, or the machine stopped) is found
// at the next start: removed when it is still the run's own file, untouched since the run's last
// sign of life, and reported otherwise.
//
// Index of this file:
// [SECTION] Records of running outputs
// [SECTION] Outputs of runs that died
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_text.h"
#include "core/result.h"
#include "platform/local_files.h"
#include "platform/own_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Records of running outputs
//-----------------------------------------------------------------------------

// The folder of the records: "video_outputs" in the configuration folder; none without one.
std::optional<LocalPath> video_output_records_folder();

// The record of one reserved output, made on disk when created (the folder made when missing) and
// removed when dropped. While the run writes its output, touch() marks the record as alive.
class OutputRecord {
public:
    // None when no record could be written (the run goes on without one).
    static std::optional<OutputRecord> create(const LocalPath& folder, const LocalPath& output, dev_t device, ino_t inode);
    OutputRecord(OutputRecord&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    OutputRecord& operator=(OutputRecord&& other) noexcept;
    OutputRecord(const OutputRecord&) = delete;
    ~OutputRecord();

    // The record's time set to now, at most once a second.
    void touch();
    const PathString& path() const { return path_; }

private:
    explicit OutputRecord(PathString path) : path_(std::move(path)) {}
    PathString path_;
    std::chrono::steady_clock::time_point touched_ = std::chrono::steady_clock::now();
};

//-----------------------------------------------------------------------------
// [SECTION] Outputs of runs that died
//-----------------------------------------------------------------------------

// How much later than its record's last sign of life an output may have been written by the run
// (ffmpeg ends just after the program that started it).
inline constexpr std::chrono::seconds output_record_grace{3};

// A record's fields; `owner` none in a record of the first format, which names a pid alone.
struct OutputRecordFields {
    PathString output;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t birth = 0;  // the output's creation time in nanoseconds; 0 where the system keeps none
    std::optional<RunOwner> owner;
};
std::optional<OutputRecordFields> parse_output_record(std::string_view text);

// Goes through the records of runs of this machine and PID namespace that ended: an output that is
// still the run's own file (same device and inode, a regular file) and was not written after the
// record's last sign of life (plus the grace) is removed; one written since is kept and its path
// returned. Each such record is removed. Records of live runs are left alone; so are those of
// another machine or PID namespace, or of the first format, whose outputs are never removed (named
// in `elsewhere`; the record goes once its output is gone).
std::vector<PathString> clear_outputs_of_dead_runs(const LocalPath& folder, std::vector<PathString>* elsewhere = nullptr);

// The answer of the task that clears them: the outputs kept (none when the task got no thread).
struct LeftoverOutputs {
    std::vector<PathString> kept;
    std::vector<PathString> elsewhere;  // of runs this start cannot judge
    LeftoverOutputs() = default;
    explicit LeftoverOutputs(std::vector<PathString> paths) : kept(std::move(paths)) {}
    explicit LeftoverOutputs(const Error&) {}
};

}  // namespace quennel
