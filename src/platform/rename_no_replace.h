// Renaming that never replaces what exists at the new name.
#pragma once

namespace quennel {

// Renames `from` to `to` only when nothing (not even a broken link) exists at `to`; fails with
// EEXIST otherwise. Uses RENAME_NOREPLACE; where a file system lacks it, the new name is first
// reserved with an exclusive create and only that reservation is replaced. Returns 0, or -1 with
// errno set.
int rename_no_replace(const char* from, const char* to);

}  // namespace quennel
