// Compare / Sync on the App: opening the window on the folders of both panes' active tabs (both
// must be local), the logic pass's intake of the scan, synchronisation, fingerprint and sidecar
// results with their follow-up work, and carrying out the window's requests (compare_ui.h draws
// the window).
#pragma once

#include "platform/window_host.h"
#include "tools/compare_state.h"

namespace quennel {

struct App;

// A new comparison of the active tabs' folders in place of any open one; a remote or archive tab
// on either side is refused with a message.
void open_compare_dialog(App& app);

// The logic pass's step: the scan, then the synchronisation, then the fingerprints; then a new
// scan when a synchronisation ended and fingerprints when a scan ended under SHA-256. While work
// runs, the next frame is asked for.
void run_compare_frame(App& app, WindowHost& host);

// After the window, in this order: stop the scan, stop fingerprinting, close (nothing more), then
// compare again, apply, write sidecars, and the criterion's change from `criterion_before`.
void carry_out_compare_requests(App& app, const CompareWindowRequests& requests, CompareCriterion criterion_before);

}  // namespace quennel
