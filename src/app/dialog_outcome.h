// The confirmed action of a modal dialog, handed to apply_confirmed_dialog after the dialog's
// window with its own copies of the dialog's data (the dialog is gone by then).
//
// A dialog that confirms an action adds its record to DialogOutcome::Value and an overload
// apply_dialog_outcome(App&, Record&&) that carries it out; apply_confirmed_dialog dispatches to it.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "settings/app_config.h"

namespace quennel {

struct App;

struct DialogOutcome {
    // The session name dialog confirmed: the name as typed.
    struct SessionName {
        std::string name;
        std::size_t slot = 0;
        bool is_new = true;
    };

    // The name dialogs confirmed: the names as typed, trimmed and checked when applied.
    struct CreateFolder {
        std::string name;
        Side side = Side::Left;
    };
    struct CreateFile {
        std::string name;
        Side side = Side::Left;
        bool edit_after_creation = false;
    };
    struct Rename {
        PathString path;
        std::string new_name;
        Side side = Side::Left;
    };
    // The delete confirmation: the paths it listed.
    struct Delete {
        std::vector<PathString> paths;
        Side side = Side::Left;
        bool permanent = false;
    };
    // A batch of renames: (path, new file name) pairs whose new name differs from the current one.
    struct BatchRename {
        std::vector<std::pair<PathString, std::string>> renames;
        Side side = Side::Left;
    };

    // std::monostate: no confirmed action.
    using Value = std::variant<std::monostate, SessionName, CreateFolder, CreateFile, Rename, Delete, BatchRename>;
    Value value;

    DialogOutcome() = default;
    template <class T>
        requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, DialogOutcome>)
    DialogOutcome(T&& v) : value(std::forward<T>(v)) {}

    bool has_action() const { return !std::holds_alternative<std::monostate>(value); }
};

// Carries out a confirmed dialog's action (nothing for no action).
void apply_confirmed_dialog(App& app, DialogOutcome outcome);

void apply_dialog_outcome(App& app, DialogOutcome::SessionName&& outcome);  // in sessions.cpp

// In apply_file_dialogs.cpp.
void apply_dialog_outcome(App& app, DialogOutcome::CreateFolder&& outcome);
void apply_dialog_outcome(App& app, DialogOutcome::CreateFile&& outcome);
void apply_dialog_outcome(App& app, DialogOutcome::Rename&& outcome);
void apply_dialog_outcome(App& app, DialogOutcome::Delete&& outcome);
void apply_dialog_outcome(App& app, DialogOutcome::BatchRename&& outcome);

}  // namespace quennel
