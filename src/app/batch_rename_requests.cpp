#include "app/batch_rename_requests.h"

#include "app/app.h"
#include "core/text.h"
#include "fs/fs_texts.h"
#include "ops/ops_texts.h"
#include "pane/selection.h"
#include "tools/batch_rename.h"
#include "tools/tools_texts.h"

namespace quennel {

void open_batch_rename(App& app) {
    const Tab& tab = active_tab(active_pane(app));
    if (archive_of(tab) != nullptr) {
        open_message_box_with_text(app, tr(ops_texts::action_not_allowed_title), fs_texts::archive_read_only.str());
        return;
    }
    // The renames are renames of local files: a remote tab's paths would name local files.
    if (!is_local(tab)) {
        open_message_box_with_text(app, tr(ops_texts::action_not_allowed_title), tools_texts::batch_rename_local_only.str());
        return;
    }
    std::vector<PathString> items = selected_or_cursor_paths(tab);
    if (items.empty()) return;
    app.modal = ModalDialog(ModalDialog::BatchRename{new_batch_rename_state(std::move(items), app.active_side)});
}

}  // namespace quennel
