/*
 * Seals a password into base64 text and opens it again, under a key read from a private file on
 * disk. protect_password gets the key through read_or_make_key, which creates the file when there
 * is none, while unprotect_password and password_key_refusal only read it through open_key. Both
 * directions share one layout, nonce, ciphertext, then tag, and the same associated data; changing
 * either makes texts already saved unreadable. Failures come back as an empty optional, and only
 * password_key_refusal gives a reason.
 */
#include "remote/saved_password.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/unicode_text.h"
#include "platform/folders.h"
#include "platform/local_files.h"

namespace quennel {

namespace {

// This is OpenSSL's default nonce length for GCM, which is why neither cipher function sets a
// length. Another value here would need that extra call on both sides.
constexpr std::size_t nonce_bytes = 12;
constexpr std::size_t tag_bytes = 16;
// Bound into every sealed password, so that bytes sealed for another use never open as one.
constexpr std::string_view associated_data = "quennel saved password 1";

using Key = std::array<unsigned char, password_key_bytes>;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Creates the folder and its missing parents, each new one with mode 0700.
bool make_private_folders(const std::string& folder) {
    // Starts behind the leading slash, so the root itself is not created. For "/a//b" it makes
    // "/a", skips the empty part between the slashes, then makes "/a//b".
    std::size_t pos = 1;
    while (pos <= folder.size()) {
        std::size_t end = folder.find('/', pos);
        if (end == std::string::npos) end = folder.size();
        // A folder that already exists counts as success and keeps the mode it has.
        if (end > pos && mkdir(folder.substr(0, end).c_str(), 0700) != 0 && errno != EEXIST) return false;
        pos = end + 1;
    }
    return true;
}

// A single read may return fewer bytes than asked for, so it goes on until size is reached. An
// interrupted call is repeated; an error or an early end of the file gives false.
bool read_exactly(int fd, unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, out + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The counterpart of read_exactly: short writes are continued from where they stopped and
// interrupted ones repeated, so true means that all the bytes were taken.
bool write_exactly(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// At most one of the two is set. Both are empty when the file is missing or cannot be opened or
// read, which is no refusal.
struct OpenedKey {
    std::optional<Key> key;
    std::optional<PasswordKeyRefusal> refusal;
};

// The key of an existing file: a plain file (no link), owned by this user, with no permission for
// the group or others, of exactly the key's length; otherwise why it is refused.
OpenedKey open_key(const PathString& path) {
    // Without waiting: a FIFO opens at once, and is refused below.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // With O_NOFOLLOW, opening a link as the last part of the path fails with ELOOP, so that error
    // alone is reported as a refusal.
    if (!fd.valid()) return {std::nullopt, errno == ELOOP ? std::optional(PasswordKeyRefusal::NotPrivateFile) : std::nullopt};
    struct stat info {};
    // The checks look at the opened descriptor, not the path, so they describe the very file the
    // key is then read from, even if the path is replaced meanwhile.
    if (fstat(fd.get(), &info) != 0) return {};
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) return {std::nullopt, PasswordKeyRefusal::NotPrivateFile};
    // The read bits must be tested first, since 077 includes them. Mode 0640 leaves 040 here and
    // is ReadableByOthers; 0620 leaves 0 here but 020 in the next test, so it is OpenToOthers;
    // 0600 passes both.
    if ((info.st_mode & 044) != 0) return {std::nullopt, PasswordKeyRefusal::ReadableByOthers};
    if ((info.st_mode & 077) != 0) return {std::nullopt, PasswordKeyRefusal::OpenToOthers};
    if (info.st_size != static_cast<off_t>(password_key_bytes)) return {std::nullopt, PasswordKeyRefusal::NotPrivateFile};
    Key key{};
    if (!read_exactly(fd.get(), key.data(), key.size())) return {};
    return {key, std::nullopt};
}

std::optional<Key> read_key(const PathString& path) { return open_key(path).key; }

// The key of the file, made with fresh random bytes when there is none. A file another process
// made meanwhile is read as it is.
std::optional<Key> read_or_make_key(const PathString& path) {
    // A refused file also gives no key here, but it is not replaced: the exclusive open below
    // fails with EEXIST, and the second read refuses it again.
    if (std::optional<Key> key = read_key(path)) return key;
    if (const std::optional<std::string> folder = path_parent(path); !folder || !make_private_folders(*folder)) return std::nullopt;
    // O_EXCL lets only one process create the file, so two that start together cannot overwrite
    // each other's key.
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return errno == EEXIST ? read_key(path) : std::nullopt;
    Key key{};
    // The key is flushed to disk before anything is sealed under it. On failure the file is
    // removed, because a partly written one would be refused for its length on later calls.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1 || !write_exactly(fd.get(), key.data(), key.size()) || fsync(fd.get()) != 0) {
        unlink(path.c_str());
        return std::nullopt;
    }
    return key;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<PathString> password_key_path() {
    std::optional<std::string> base;
    // A relative XDG_DATA_HOME is passed over in favour of the home folder. The home folder must
    // be absolute too, so the key never lands relative to the working directory.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && is_absolute_path(data)) {
        base = std::string(data);
    } else if (const PathString home = home_dir_or_dot(); is_absolute_path(home)) {
        base = join_path(join_path(home, ".local"), "share");
    }
    if (!base) return std::nullopt;
    return join_path(*base, "Quennel/Quennel/data/password_key");
}

std::optional<PasswordKeyRefusal> password_key_refusal(const PathString& key_path) { return open_key(key_path).refusal; }

std::optional<std::string> read_saved_password_base64(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') continue;
        digits.push_back(c);
    }
    if (digits.empty()) return std::nullopt;
    std::string bytes;
    for (std::size_t group = 0; group < digits.size(); group += 4) {
        // Zero-filled, so the digits missing from a short last group count as zero bits.
        std::array<int, 4> v{};
        const std::size_t count = std::min<std::size_t>(4, digits.size() - group);
        for (std::size_t i = 0; i < count; ++i) {
            v[i] = base64_value(digits[group + i]);
            if (v[i] < 0) return std::nullopt;
        }
        // "TWFu" gives the values 19, 22, 5 and 46: 76 | 1 is 77 (M), 96 | 1 is 97 (a), and 64 |
        // 46 is 110 (n).
        bytes.push_back(static_cast<char>((v[0] << 2) | (v[1] >> 4)));
        if (count >= 3) bytes.push_back(static_cast<char>(((v[1] & 0x0f) << 4) | (v[2] >> 2)));
        if (count == 4) bytes.push_back(static_cast<char>(((v[2] & 0x03) << 6) | v[3]));
    }
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

std::optional<std::string> protect_password(std::string_view password, const std::optional<PathString>& key_path) {
    if (!key_path) return std::nullopt;
    const std::optional<Key> key = read_or_make_key(*key_path);
    if (!key) return std::nullopt;
    // GCM ciphertext is as long as its text, so the size is known beforehand: an 8-byte password
    // takes 12 + 8 + 16 = 36 bytes.
    std::string sealed(nonce_bytes + password.size() + tag_bytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh nonce for each call: using one twice under the same key would break GCM. It also
    // makes the same password seal to a different text each time.
    if (RAND_bytes(out, static_cast<int>(nonce_bytes)) != 1) return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), out) != 1) return std::nullopt;
    // A null output marks these bytes as associated data: they enter the tag but are not stored.
    // They must go in before the password.
    if (EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(associated_data.data()),
                          static_cast<int>(associated_data.size())) != 1) {
        return std::nullopt;
    }
    if (EVP_EncryptUpdate(context.get(), out + nonce_bytes, &length, reinterpret_cast<const unsigned char*>(password.data()),
                          static_cast<int>(password.size())) != 1) {
        return std::nullopt;
    }
    int final_length = 0;
    if (EVP_EncryptFinal_ex(context.get(), out + nonce_bytes + length, &final_length) != 1) return std::nullopt;
    // The tag exists only after the final step, so it is fetched here and put behind the
    // ciphertext.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_bytes), out + nonce_bytes + password.size()) != 1) {
        return std::nullopt;
    }
    // EVP_EncodeBlock also writes a closing NUL, hence the extra byte. 36 sealed bytes need 4 * 12
    // + 1 = 49, and the resize to the 48 reported characters drops the NUL.
    std::string encoded(4 * ((sealed.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), out, static_cast<int>(sealed.size()));
    if (written < 0) return std::nullopt;
    encoded.resize(static_cast<std::size_t>(written));
    return encoded;
}

std::optional<std::string> unprotect_password(std::string_view saved, const std::optional<PathString>& key_path) {
    if (!key_path) return std::nullopt;
    const std::optional<std::string> sealed = read_saved_password_base64(saved);
    // Anything under 28 bytes cannot hold both nonce and tag, and would make the unsigned
    // subtraction for text_size wrap around.
    if (!sealed || sealed->size() < nonce_bytes + tag_bytes) return std::nullopt;
    const std::optional<Key> key = read_key(*key_path);
    if (!key) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
    const std::size_t text_size = sealed->size() - nonce_bytes - tag_bytes;
    std::string password(text_size, '\0');
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), in) != 1) return std::nullopt;
    if (EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(associated_data.data()),
                          static_cast<int>(associated_data.size())) != 1) {
        return std::nullopt;
    }
    if (EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(password.data()), &length, in + nonce_bytes,
                          static_cast<int>(text_size)) != 1) {
        return std::nullopt;
    }
    std::array<unsigned char, tag_bytes> tag{};
    std::copy(in + nonce_bytes + text_size, in + sealed->size(), tag.begin());
    // The expected tag has to be set before the final step, which compares it.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_bytes), tag.data()) != 1) return std::nullopt;
    int final_length = 0;
    // Until this succeeds the decrypted bytes are unverified, so password must not be used or
    // returned earlier. A wrong key, changed bytes or other associated data fail here.
    if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(password.data()) + length, &final_length) != 1) return std::nullopt;
    if (!is_valid_utf8(password)) return std::nullopt;
    return password;
}

}  // namespace quennel
