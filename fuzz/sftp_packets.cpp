// The SFTP layer on hostile server bytes: every reply decoder, then a whole session (version
// exchange, a listing, a folder made) reading the input as the server's side of the channel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "remote/sftp_backend.h"
#include "remote/sftp_packets.h"
#include "remote/sftp_session.h"

namespace {

// The server's bytes come from the input; what the client sends is dropped. At the end of the
// input the channel has ended.
class InputTransport final : public quennel::SftpTransport {
public:
    explicit InputTransport(std::string_view bytes) : bytes_(bytes) {}
    quennel::Status write(std::string_view) override { return {}; }
    quennel::Result<std::size_t> read(char* buffer, std::size_t size, std::chrono::milliseconds) override {
        if (bytes_.empty()) return quennel::make_error("session closed");
        // Small pieces, so that packets arrive cut at every place.
        const std::size_t n = std::min({size, bytes_.size(), static_cast<std::size_t>(1 + (bytes_.size() % 7))});
        std::memcpy(buffer, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return n;
    }

private:
    std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const quennel::Result<quennel::sftp::Reply> reply = quennel::sftp::decode_reply(bytes);
    if (reply.ok()) {
        const std::optional<std::uint32_t> id = quennel::sftp::reply_id(bytes);
        std::uint32_t decoded = 0;
        std::visit([&](const auto& r) { decoded = r.id; }, reply.value());
        if (!id || *id != decoded) std::abort();
    }
    (void)quennel::sftp::decode_version(bytes);
    (void)quennel::sftp::decode_limits(bytes);

    auto session = quennel::SftpSession::start(std::make_unique<InputTransport>(bytes), std::chrono::milliseconds(1));
    if (!session.ok()) return 0;
    quennel::SftpBackend backend(std::move(session.value()), {});
    const auto listed = backend.list_dir("/");
    if (listed.ok()) {
        for (const quennel::RemoteEntry& entry : *listed) {
            if (entry.name == "." || entry.name == "..") std::abort();
        }
    }
    (void)backend.make_dir("/x");
    return 0;
}
