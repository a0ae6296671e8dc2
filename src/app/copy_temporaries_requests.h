// The temporary files that copies of a run of the program that died left behind: cleared by a task
// at start (quennelops/copy_temporaries.h), the ones kept told in a message box once no dialog is
// open.
#pragma once

namespace quennel {

struct App;

// Records this run's temporaries and starts the task that clears those of runs that died; nothing
// without a data folder.
void start_clearing_copy_temporaries(App& app);
// Logic pass: takes the task's answer when no dialog is open.
void take_leftover_copy_temporaries(App& app);

}  // namespace quennel
