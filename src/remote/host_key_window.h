// The contents of the two host-key question windows, "New host key" and "The host key has changed":
// the key's type and fingerprints, and two buttons that set the answer for this frame. The drawing
// pass opens the window (its frame, its identity), sends the answer and drops the question.
//
// A key is only ever accepted by a deliberate click: the accepting button ("Accept", "Replace the
// key") takes no keyboard focus, ignores the second click of a double click, and is armed only
// half a second after the window appeared (a double click meant for something else, whose second
// click lands on the window that just opened, does nothing). In the changed-key window "Abort" is
// the default: Enter chooses it.
#pragma once

#include <optional>
#include <string_view>

#include "remote/ssh_host_key.h"

namespace quennel {

inline constexpr float host_key_accept_delay_seconds = 0.5f;

// Body of the "New host key" window, at least 360 points wide. `host` is the host as typed.
void show_new_host_key_dialog(std::string_view host, std::string_view key_type, std::string_view fingerprint,
                              std::optional<HostKeyAnswer>& answer);

// Body of the "The host key has changed" window, at least 400 points wide.
void show_host_key_changed_dialog(std::string_view known_fingerprint, std::string_view key_type, std::string_view received_fingerprint,
                                  std::optional<HostKeyAnswer>& answer);

}  // namespace quennel
