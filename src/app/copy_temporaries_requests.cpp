#include "app/copy_temporaries_requests.h"

#include "app/app.h"
#include "app/app_texts.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "quennelops/copy_temporaries.h"

namespace quennel {

void start_clearing_copy_temporaries(App& app) {
    const std::optional<PathString> folder = quennelops::copy_temporary_records_folder();
    quennelops::set_copy_temporary_records(folder);
    if (!folder) return;
    app.leftover_copy_temporaries = app.tasks
                                        .start_with_result<Result<std::vector<PathString>>>(
                                            "copy temporaries of ended runs", TaskGroup{}, app.repaint,
                                            [folder = *folder](TaskContext&) -> Result<std::vector<PathString>> {
                                                return quennelops::clear_temporaries_of_dead_copies(folder);
                                            })
                                        .receiver;
}

void take_leftover_copy_temporaries(App& app) {
    if (!app.leftover_copy_temporaries || app.modal) return;
    std::optional<Result<std::vector<PathString>>> kept = app.leftover_copy_temporaries->try_recv();
    if (!kept) {
        if (app.leftover_copy_temporaries->disconnected()) app.leftover_copy_temporaries.reset();
        return;
    }
    app.leftover_copy_temporaries.reset();
    if (!*kept || kept->value().empty()) return;
    std::string paths;
    for (const PathString& path : kept->value()) {
        if (!paths.empty()) paths += '\n';
        paths += utf8_lossy(path);
    }
    open_message_box_with_text(app, tr(app_texts::leftover_copy_temporaries_title), fill(tr(app_texts::leftover_copy_temporaries_kept), {paths}));
}

}  // namespace quennel
