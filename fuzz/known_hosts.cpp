// The known-hosts reader and rewriter on hostile file text: reading never fails after a rewrite of
// a text it could read, a rewrite leaves the host only in marker lines, and a key added is the
// host's last entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remote/known_hosts.h"
#include "remote/ssh_host_key.h"

namespace {

const quennel::SshPublicKey& added_key() {
    // An Ed25519 key: the algorithm name and 32 bytes.
    static const quennel::SshPublicKey key = [] {
        std::string blob("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19);
        blob.append(32, '\x42');
        return quennel::ssh_key_from_blob(blob).value();
    }();
    return key;
}

void check(std::string_view text, std::string_view lookup) {
    const auto before = quennel::known_host_entries(text, lookup);
    const std::string without = quennel::known_hosts_without_host(text, lookup);
    const auto after = quennel::known_host_entries(without, lookup);
    if (before.ok()) {
        if (!after.ok()) std::abort();
        for (const quennel::KnownHostEntry& entry : *after) {
            if (!entry.revoked) std::abort();
        }
        const auto added = quennel::known_host_entries(quennel::known_hosts_with_key(text, lookup, added_key()), lookup);
        if (!added.ok() || added->empty() || added->back().key != added_key() || added->back().revoked) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text, "nas");
    check(text, "[nas]:2222");
    for (const std::string_view item : {std::string_view("nas"), text.substr(0, std::min<std::size_t>(text.size(), 64))}) {
        (void)quennel::known_hosts_item_names(item, "nas");
    }
    (void)quennel::ssh_base64_decode(text);
    return 0;
}
