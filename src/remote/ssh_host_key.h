// SSH server keys and their check: the key as its algorithm name and wire encoding, its OpenSSH
// fingerprint, the question put to the user about a new or changed key, and the check that compares
// the server's key with the program's known-hosts file (known_hosts.h) before any credential is
// sent. The dialog's side of the question (the answer channel) is held by the App while it is
// shown.
//
// Index of this file:
// [SECTION] Keys
// [SECTION] Questions and answers
// [SECTION] The check
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/result.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Keys
//-----------------------------------------------------------------------------

// A public key as SSH sends it: its algorithm name ("ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa",
// ...), which is the first field of its wire encoding, and that encoding.
struct SshPublicKey {
    std::string type;
    std::string blob;

    bool operator==(const SshPublicKey&) const = default;
};

// Standard base64; with or without the "=" padding.
std::string ssh_base64_encode(std::string_view bytes, bool padding = true);
// None unless the text is standard base64, padded or not, once line ends are removed.
std::optional<std::string> ssh_base64_decode(std::string_view text);

// The key of a wire encoding: its algorithm name read, and, for an algorithm the SSH library knows,
// the key parsed and written back in its canonical form. An error for a blob that is not a key.
Result<SshPublicKey> ssh_key_from_blob(std::string_view blob);

// "SHA256:" and the unpadded base64 of the SHA-256 digest of the wire encoding, as ssh-keygen -l.
std::string ssh_fingerprint(const SshPublicKey& key);

// The OpenSSH public-key form: "{type} {base64 with padding}".
std::string ssh_public_key_text(const SshPublicKey& key);

//-----------------------------------------------------------------------------
// [SECTION] Questions and answers
//-----------------------------------------------------------------------------

// A server key to confirm. Fingerprints are in the OpenSSH SHA-256 form; a remembered key that
// cannot be read back shows "?".
struct HostKeyQuestion {
    struct NewKey {
        std::string key_type;
        std::string fingerprint;
        bool operator==(const NewKey&) const = default;
    };
    struct ChangedKey {
        std::string key_type;
        std::string known_fingerprint;
        std::string received_fingerprint;
        bool operator==(const ChangedKey&) const = default;
    };
    std::variant<NewKey, ChangedKey> value;

    bool operator==(const HostKeyQuestion&) const = default;
};

enum class HostKeyAnswer : std::uint8_t { Accept = 0, Refuse = 1 };

// Asks the user and blocks its caller (a connection attempt's thread) until the answer is known;
// shared between the attempt and the SSH connection while it connects.
using HostKeyPrompt = std::function<HostKeyAnswer(HostKeyQuestion)>;
using SharedHostKeyPrompt = std::shared_ptr<const HostKeyPrompt>;

// The question the main window shows ("New host key" or "The host key has changed") and the end of
// the attempt's answer channel: the window's button sends the answer, then the question is dropped.
// A state dropped with its question unanswered closes the channel, which the waiting check takes as
// a refusal.
struct HostKeyQuestionState {
    std::string host;  // the host as the user typed it, for the new-key text
    std::optional<HostKeyQuestion> pending_question;
    Sender<HostKeyAnswer> answer_sender;
};

// A prompt that hands each question to `send_question` (false: it could not be delivered) and
// waits on `answers`: Refuse when the question is not delivered or every sender of answers is gone.
// The answers are taken under a lock, so two questions never share one answer.
SharedHostKeyPrompt channel_host_key_prompt(std::function<bool(HostKeyQuestion)> send_question, Receiver<HostKeyAnswer> answers);

//-----------------------------------------------------------------------------
// [SECTION] The check
//-----------------------------------------------------------------------------

// Where and about whom the check asks.
struct HostKeyCheck {
    std::string host;  // as in the connection's parameters
    std::uint16_t port = 22;
    PathString known_hosts_path;
    SharedHostKeyPrompt prompt;  // none: a new or changed key is refused without a question
};

// True when the connection may go on with this key: it is remembered for the host, or it is new or
// changed and the user accepted it through the prompt (it is then written to the file, replacing
// the host's earlier entries; a failed write is not reported). A key the file lists as revoked, a
// file that cannot be read and an entry of the host whose key cannot be decoded all refuse without
// a question.
bool check_ssh_host_key(const HostKeyCheck& check, const SshPublicKey& server_key);

}  // namespace quennel
