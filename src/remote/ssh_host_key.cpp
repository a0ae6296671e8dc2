/*
 * Turns SSH public keys between wire bytes, base64 and fingerprints, and decides whether a
 * connection may go on with the key a server presents. Keys are compared as raw wire bytes, so
 * ssh_key_from_blob brings each key it knows to one canonical encoding first. check_ssh_host_key
 * sorts the host's remembered entries into revoked, matching and changed, and puts a question
 * through the prompt only when they do not settle the matter. The prompt built here blocks the
 * asking thread on a channel until an answer arrives, and each failure along the way counts as a
 * refusal.
 */
#include "remote/ssh_host_key.h"

#include <libssh/libssh.h>
#include <openssl/evp.h>

#include <mutex>

#include "remote/known_hosts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Keys
//-----------------------------------------------------------------------------

namespace {

// "=" is left out on purpose: ssh_base64_decode counts the padding itself.
bool is_base64_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'; }

// The algorithm name at the front of a wire encoding: a 32-bit length and that many bytes.
std::optional<std::string> leading_name(std::string_view blob) {
    if (blob.size() < 4) return std::nullopt;
    // The length is big-endian: 00 00 00 0b gives 11, the size of "ssh-ed25519".
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(blob[static_cast<std::size_t>(i)]);
    // The subtraction cannot wrap, since shorter blobs have already returned.
    if (length == 0 || length > blob.size() - 4 || length > 256) return std::nullopt;
    std::string name(blob.substr(4, length));
    for (char c : name) {
        // Algorithm names are printable US-ASCII without spaces or commas.
        if (c <= ' ' || c > '~' || c == ',') return std::nullopt;
    }
    return name;
}

struct KeyDeleter {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using OwnedKey = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyDeleter>;

}  // namespace

std::string ssh_base64_encode(std::string_view bytes, bool padding) {
    // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte: 32 bytes need 4 * 11 +
    // 1 = 45, and the resize below cuts that to the 44 written.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    if (!padding) {
        while (!out.empty() && out.back() == '=') out.pop_back();
    }
    return out;
}

std::optional<std::string> ssh_base64_decode(std::string_view text) {
    std::string letters;
    letters.reserve(text.size() + 3);
    std::size_t pads = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++pads;
            continue;
        }
        if (pads > 0 || !is_base64_letter(c)) return std::nullopt;  // nothing may follow the padding
        letters.push_back(c);
    }
    // One letter left over carries only 6 bits, less than a byte, so no valid text ends that way.
    if (pads > 2 || letters.size() % 4 == 1) return std::nullopt;
    // Padding, when present, must be exactly what completes the last group.
    const std::size_t missing = (4 - letters.size() % 4) % 4;
    // "QUI" and "QUI=" both pass, while "QUI==" is refused because three letters lack only one.
    if (pads != 0 && pads != missing) return std::nullopt;
    letters.append(missing, '=');
    std::string out(letters.size() / 4 * 3, '\0');
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(letters.data()),
                                        static_cast<int>(letters.size()));
    if (decoded < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "QUI=" decodes to 3, and taking off the 1
    // missing letter leaves the 2 bytes "AB".
    out.resize(static_cast<std::size_t>(decoded) - missing);
    return out;
}

Result<SshPublicKey> ssh_key_from_blob(std::string_view blob) {
    const std::optional<std::string> name = leading_name(blob);
    if (!name) return make_error("invalid key encoding");
    const enum ssh_keytypes_e type = ssh_key_type_from_name(name->c_str());
    // A key of an algorithm the library does not know can match no server key: kept as written.
    if (type == SSH_KEYTYPE_UNKNOWN) return SshPublicKey{*name, std::string(blob)};
    ssh_key parsed = nullptr;
    if (ssh_pki_import_pubkey_base64(ssh_base64_encode(blob).c_str(), type, &parsed) != SSH_OK || parsed == nullptr) {
        return make_error("invalid " + *name + " key");
    }
    OwnedKey key(parsed);
    char* text = nullptr;
    if (ssh_pki_export_pubkey_base64(key.get(), &text) != SSH_OK || text == nullptr) return make_error("invalid " + *name + " key");
    // The decoded copy is independent of libssh's text, which is freed before the result is tested
    // so that the error return does not leak it.
    std::optional<std::string> canonical = ssh_base64_decode(text);
    ssh_string_free_char(text);
    if (!canonical) return make_error("invalid " + *name + " key");
    // Read again from the canonical bytes, so that type and blob agree in the returned key.
    std::optional<std::string> canonical_name = leading_name(*canonical);
    if (!canonical_name) return make_error("invalid " + *name + " key");
    return SshPublicKey{std::move(*canonical_name), std::move(*canonical)};
}

std::string ssh_fingerprint(const SshPublicKey& key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A digest of 32 bytes gives 43 characters after the prefix once the single "=" is dropped.
    if (EVP_Digest(key.blob.data(), key.blob.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "?";
    return "SHA256:" + ssh_base64_encode(std::string_view(reinterpret_cast<const char*>(digest), length), false);
}

std::string ssh_public_key_text(const SshPublicKey& key) { return key.type + " " + ssh_base64_encode(key.blob); }

//-----------------------------------------------------------------------------
// [SECTION] Questions and answers
//-----------------------------------------------------------------------------

SharedHostKeyPrompt channel_host_key_prompt(std::function<bool(HostKeyQuestion)> send_question, Receiver<HostKeyAnswer> answers) {
    // Held through a shared pointer because std::function needs a copyable callable and a mutex
    // cannot be copied.
    struct State {
        std::function<bool(HostKeyQuestion)> send;
        std::mutex mutex;
        Receiver<HostKeyAnswer> answers;
    };
    auto state = std::make_shared<State>();
    state->send = std::move(send_question);
    state->answers = std::move(answers);
    return std::make_shared<const HostKeyPrompt>([state](HostKeyQuestion question) {
        // Held across both the send and the wait, so a second caller's question is not even sent
        // until the first is answered.
        std::lock_guard lock(state->mutex);
        if (!state->send || !state->send(std::move(question))) return HostKeyAnswer::Refuse;
        const std::optional<HostKeyAnswer> answer = state->answers.recv();
        return answer.value_or(HostKeyAnswer::Refuse);
    });
}

//-----------------------------------------------------------------------------
// [SECTION] The check
//-----------------------------------------------------------------------------

bool check_ssh_host_key(const HostKeyCheck& check, const SshPublicKey& server_key) {
    const std::string lookup = known_hosts_lookup_text(check.host, check.port);
    const Result<std::vector<KnownHostEntry>> entries = read_known_host_entries(check.known_hosts_path, lookup);
    // A failed read must not pass for an empty list, or a changed or revoked key would be offered
    // to the user as merely new.
    if (!entries.ok()) return false;

    const KnownHostEntry* changed = nullptr;
    bool matched = false;
    for (const KnownHostEntry& entry : *entries) {
        // A revoked entry counts only when its bytes equal the server's key; otherwise it is
        // neither a match nor a change.
        if (entry.revoked) {
            if (entry.key.blob == server_key.blob) return false;
            continue;
        }
        // A key of another algorithm is no change: a host known only by ssh-ed25519 that presents
        // an ecdsa key leads to the new-key question.
        if (entry.key.type != server_key.type) continue;
        if (entry.key.blob == server_key.blob) {
            matched = true;
        } else if (!changed) {
            // The first differing key is the one shown to the user. The loop goes on, since a
            // later revoked entry can still refuse. The pointer stays good because entries
            // outlives its use.
            changed = &entry;
        }
    }

    HostKeyQuestion question;
    if (changed) {
        // A change anywhere outweighs a match: the file holds a key this server does not have.
        question.value = HostKeyQuestion::ChangedKey{server_key.type, ssh_fingerprint(changed->key), ssh_fingerprint(server_key)};
    } else if (matched) {
        return true;
    } else {
        question.value = HostKeyQuestion::NewKey{server_key.type, ssh_fingerprint(server_key)};
    }
    // Covers both a missing prompt and an empty function, whose call would throw.
    if (!check.prompt || !*check.prompt) return false;
    if ((*check.prompt)(std::move(question)) != HostKeyAnswer::Accept) return false;
    // Accepted for this connection even when the file cannot be written; the next one asks again.
    (void)remember_known_host(check.known_hosts_path, lookup, server_key);
    return true;
}

}  // namespace quennel
