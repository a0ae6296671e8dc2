// What the background work of a video job reports to the UI: one message type for the job's two
// channels (its analysis, and the run of its encode), with the progress of a running ffmpeg and
// the way a run ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/local_files.h"
#include "video/video_probe.h"

namespace quennel {

// What ffmpeg's progress lines last said.
struct FfmpegProgress {
    float percent = 0.0f;  // 0..100
    std::string bitrate;   // as ffmpeg wrote it
    double speed = 0.0;    // 1.0 = real time
    double fps = 0.0;
    bool operator==(const FfmpegProgress&) const = default;
};

// How a run ended; elapsed seconds are measured from the launch of ffmpeg.
struct EncodeDone {
    double elapsed = 0.0;
};
struct EncodeDoneInvalid {  // exit code 0, but ffprobe found no positive duration: the output was removed
    double elapsed = 0.0;
};
struct EncodeDoneUnchecked {  // exit code 0, but ffprobe gave no answer (not started, past its limit, killed): the output was kept
    double elapsed = 0.0;
};
struct EncodeFailed {
    std::optional<std::int32_t> exit_code;  // none when a signal ended ffmpeg
    double elapsed = 0.0;
    bool partial_removed = false;  // a partly written output was removed
};
struct EncodeError {  // ffmpeg could not be launched, or its end could not be learnt
    std::string text;
};
struct EncodeNoOutput {  // no output file could be made (a folder that cannot be written, no free name): ffmpeg was not launched
    std::string text;
};
struct EncodeCanceled {};
using EncodeOutcome =
    std::variant<EncodeDone, EncodeDoneInvalid, EncodeDoneUnchecked, EncodeFailed, EncodeError, EncodeNoOutput, EncodeCanceled>;

// The outcome's text in the interface language of the moment, and whether it is a success (Done).
std::string encode_outcome_text(const EncodeOutcome& outcome);
bool encode_succeeded(const EncodeOutcome& outcome);

namespace video_event {
struct Encoders {  // discovery: the working hardware encoders and whether "-hwaccel auto" is offered
    std::vector<std::string> working;
    bool hwaccel_auto = false;
};
struct Probed {
    VideoProbe probe;
};
struct ProbeFailed {
    std::string text;
};
struct Progress {
    FfmpegProgress progress;
};
struct LogLine {  // one line of ffmpeg's standard error
    std::string text;
};
struct Finished {
    EncodeOutcome outcome;
};
struct ToolsFound {  // the analysis found both programs
    LocalPath ffmpeg;
    LocalPath ffprobe;
};
struct ToolsMissing {  // the analysis found one program missing: the message box text
    std::string text;
};
struct EncodeStarted {  // the run launched ffmpeg for the output file it reserved
    LocalPath output;
};
}  // namespace video_event

using VideoJobEvent =
    std::variant<video_event::Encoders, video_event::Probed, video_event::ProbeFailed, video_event::Progress, video_event::LogLine,
                 video_event::Finished, video_event::ToolsFound, video_event::ToolsMissing, video_event::EncodeStarted>;

}  // namespace quennel
