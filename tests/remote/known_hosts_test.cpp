/*
 * Tests the handling of SSH host keys from the bottom up: base64 and key blobs, the names in a
 * known_hosts file, reading and rewriting of that file, and last the decision on the key a server
 * shows. The keys are made by libssh at run time and shared by the tests, so expected file texts
 * are built from them and not written out. Parsing and rewriting are tested on strings, then on
 * files in a temporary folder. The RemoteHostKeyCheck fixture joins the parts: a check reads the
 * file and may ask a recording prompt, after which the test compares the result, the questions and
 * the file text. Two tests take ssh-keygen as the reference.
 */
#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <filesystem>
#include <fstream>

#include "remote/known_hosts.h"
#include "remote/ssh_host_key.h"
#include "support/sshd_server.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// A fresh public key of a libssh key type.
SshPublicKey generate_key(enum ssh_keytypes_e type, int bits = 0) {
    // Goes from libssh's own key through its base64 export to a blob, so the parser under test
    // sees what a real implementation writes. The size matters for RSA; the Ed25519 and
    // single-curve ECDSA types fix their own, so their callers leave it at 0.
    ssh_key private_key = nullptr;
    EXPECT_EQ(ssh_pki_generate(type, bits, &private_key), SSH_OK);
    ssh_key public_key = nullptr;
    EXPECT_EQ(ssh_pki_export_privkey_to_pubkey(private_key, &public_key), SSH_OK);
    char* text = nullptr;
    EXPECT_EQ(ssh_pki_export_pubkey_base64(public_key, &text), SSH_OK);
    // The decoded bytes are held in a std::string of their own, which is why the libssh text and
    // both keys can be freed before the blob is parsed.
    const std::optional<std::string> blob = ssh_base64_decode(text);
    ssh_string_free_char(text);
    ssh_key_free(public_key);
    ssh_key_free(private_key);
    // If decoding failed, the empty blob is refused here and the test fails with the parser's
    // message. EXPECT is used throughout because the ASSERT macros need a function that returns
    // void.
    Result<SshPublicKey> key = ssh_key_from_blob(blob.value_or(""));
    EXPECT_TRUE(key.ok()) << key.error();
    return key.ok() ? key.value() : SshPublicKey{};
}

// The key is made at the first call and stays the same for the whole process. Tests rely on that:
// they call this repeatedly within one comparison and also keep its address.
const SshPublicKey& ed25519_a() {
    static const SshPublicKey key = generate_key(SSH_KEYTYPE_ED25519);
    return key;
}
// A second key of the same type as ed25519_a, which is what a changed host key needs: same type,
// other blob.
const SshPublicKey& ed25519_b() {
    static const SshPublicKey key = generate_key(SSH_KEYTYPE_ED25519);
    return key;
}
// RSA generation is slow compared with the elliptic curve types, so sharing one key matters most
// here.
const SshPublicKey& rsa_key() {
    static const SshPublicKey key = generate_key(SSH_KEYTYPE_RSA, 2048);
    return key;
}
const SshPublicKey& p256_key() {
    static const SshPublicKey key = generate_key(SSH_KEYTYPE_ECDSA_P256);
    return key;
}
// Differs from p256_key in the curve alone, for the test that two curves count as two key types.
const SshPublicKey& p384_key() {
    static const SshPublicKey key = generate_key(SSH_KEYTYPE_ECDSA_P384);
    return key;
}

// The key field without the type name before it, for lines whose type field is written by hand,
// sometimes wrongly on purpose.
std::string b64(const SshPublicKey& key) { return ssh_base64_encode(key.blob); }

TEST(RemoteSshKeys, Base64AcceptsPaddedAndUnpaddedTextAndRefusesAnythingElse) {
    // An empty optional stands for refused text, which differs from an empty string: "" decodes
    // successfully to no bytes.
    struct Case {
        std::string_view text;
        std::optional<std::string> bytes;
    };
    // "A" is 01000001, split into 010000 and 01 filled up to 010000, both 16 or Q, hence "QQ" and
    // two padding signs. A single character carries six bits and cannot make a byte. Padding may
    // be left out, but if present it must be complete and at the end. Line ends inside the text
    // are skipped, while a blank, a tab or the URL alphabet's '-' is refused.
    const Case cases[] = {
        {"", std::string()},        {"QQ==", std::string("A")},   {"QQ", std::string("A")},         {"QUI=", std::string("AB")},
        {"QUI", std::string("AB")}, {"QUJD", std::string("ABC")}, {"QU\r\nJD", std::string("ABC")}, {"Q", std::nullopt},
        {"QQ=", std::nullopt},      {"QQ===", std::nullopt},      {"QUJD=", std::nullopt},          {"Q=Q=", std::nullopt},
        {"QU D", std::nullopt},     {"QU-D", std::nullopt},       {"QUJD\t", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ssh_base64_decode(c.text), c.bytes) << c.text;
    EXPECT_EQ(ssh_base64_encode("A"), "QQ==");
    EXPECT_EQ(ssh_base64_encode("A", false), "QQ");
}

// A key blob starts with a four-byte big-endian length and the algorithm name of that length. The
// type is read from there, so ECDSA keys carry their curve in it.
TEST(RemoteSshKeys, TypesComeFromTheWireEncodingAndBadEncodingsAreRefused) {
    EXPECT_EQ(ed25519_a().type, "ssh-ed25519");
    EXPECT_EQ(rsa_key().type, "ssh-rsa");
    EXPECT_EQ(p256_key().type, "ecdsa-sha2-nistp256");
    EXPECT_EQ(p384_key().type, "ecdsa-sha2-nistp384");
    EXPECT_FALSE(ssh_key_from_blob("").ok());
    // The length 0x0b is 11, so the 4 + 11 = 15 bytes hold the name and nothing more. The sizes
    // are passed explicitly because a plain literal would end at its first zero byte.
    EXPECT_FALSE(ssh_key_from_blob(std::string("\0\0\0\x0bssh-ed25519", 15)).ok());  // no key material
    // The length claims 0x40 = 64 bytes where 5 follow; the parser has to compare it with what is
    // left before it takes the name.
    EXPECT_FALSE(ssh_key_from_blob(std::string("\0\0\0\x40short", 9)).ok());         // a name longer than the blob
    // An algorithm libssh does not know is kept as written: it can match no server key.
    const std::string unknown = std::string("\0\0\0\x07ssh-foo", 11) + "payload";
    // The blob is kept whole, with its length and name, so encoding it again gives the text the
    // file had.
    Result<SshPublicKey> kept = ssh_key_from_blob(unknown);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->type, "ssh-foo");
    EXPECT_EQ(kept->blob, unknown);
}

TEST(RemoteSshKeys, FingerprintIsThatOfSshKeygen) {
    TempDir dir;
    // One file name serves all keys in turn; the pointers stay valid because the keys are static.
    for (const SshPublicKey* key : {&ed25519_a(), &rsa_key(), &p256_key()}) {
        const fs::path file = dir / "key.pub";
        write_file(file, ssh_public_key_text(*key) + "\n");
        const ProgramOutput listed = run_program({"ssh-keygen", "-l", "-E", "sha256", "-f", file.string()});
        ASSERT_EQ(listed.exit_code, 0) << listed.output;
        // ssh-keygen prints the size, the fingerprint and the comment separated by spaces. The
        // blanks around the search text make the whole field match, so a shortened fingerprint
        // would fail.
        EXPECT_NE(listed.output.find(" " + ssh_fingerprint(*key) + " "), std::string::npos) << listed.output;
        EXPECT_TRUE(ssh_fingerprint(*key).starts_with("SHA256:"));
        // 256 bits at six bits a character need 43 characters, after the 7 of "SHA256:".
        EXPECT_EQ(ssh_fingerprint(*key).size(), 7u + 43u);  // 32 bytes in unpadded base64
    }
}

// The lookup text is the bare host on port 22 and "[host]:port" on any other tested port, even 0.
// Hashed items are hashes of this same text, so a host has to be turned into it before a
// comparison.
TEST(RemoteKnownHostsNames, LookupTextAndHashedItems) {
    EXPECT_EQ(known_hosts_lookup_text("nas", 22), "nas");
    EXPECT_EQ(known_hosts_lookup_text("nas", 2222), "[nas]:2222");
    EXPECT_EQ(known_hosts_lookup_text("127.0.0.1", 0), "[127.0.0.1]:0");

    // The fixed 20-byte salt makes the item the same in each run. It is stored in the item, so a
    // lookup can hash the wanted name with it and compare.
    const std::string hashed = known_hosts_hashed_item("[nas]:2222", std::string(20, 'x'));
    EXPECT_TRUE(hashed.starts_with("|1|"));
    EXPECT_TRUE(known_hosts_item_names(hashed, "[nas]:2222"));
    EXPECT_FALSE(known_hosts_item_names(hashed, "nas"));
    EXPECT_FALSE(known_hosts_item_names(hashed, "[NAS]:2222"));
    // None of these names the host: patterns and negations are not expanded, incomplete or
    // undecodable hashes and another hash version simply do not match, and plain names are
    // compared exactly, with case and blanks.
    for (const std::string_view item : {"", "*", "n*s", "!nas", "|1|", "|1|abc", "|1|!!|eHh4", "|2|eHh4|eHh4", "NAS", "nas "}) {
        EXPECT_FALSE(known_hosts_item_names(item, "nas")) << item;
    }
    EXPECT_TRUE(known_hosts_item_names("nas", "nas"));
}

TEST(RemoteKnownHostsNames, EntriesHashedBySshKeygenAreFound) {
    TempDir dir;
    const fs::path file = dir / "known_hosts";
    // The second line belongs to another host, so finding exactly one entry also shows that a hash
    // of the wrong name does not match.
    write_file(file, "[nas]:2222 " + ssh_public_key_text(ed25519_a()) + "\nother " + ssh_public_key_text(rsa_key()) + "\n");
    const ProgramOutput hashed = run_program({"ssh-keygen", "-H", "-f", file.string()});
    ASSERT_EQ(hashed.exit_code, 0) << hashed.output;
    const std::string text = read_file(file);
    // Guards the test itself: were the name still in plain text, the lookup below would succeed
    // without touching a hash.
    ASSERT_EQ(text.find("[nas]"), std::string::npos) << text;
    Result<std::vector<KnownHostEntry>> entries = known_host_entries(text, "[nas]:2222");
    ASSERT_TRUE(entries.ok()) << entries.error();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].key, ed25519_a());
}

// One file text looked up for the host "nas" on port 22. The types are compared only when the text
// is expected to be readable.
struct ReadCase {
    const char* what;
    std::string text;
    bool ok;
    std::vector<std::string> types;  // of the host's entries, in order
};

TEST(RemoteKnownHostsReading, FieldsHostListsMarkersAndFailures) {
    const std::string key = b64(ed25519_a());
    const std::string rsa = b64(rsa_key());
    const std::string hashed = known_hosts_hashed_item("nas", std::string(20, 's'));
    // Fields are separated by single spaces, so two in a row shift the rest: the third field
    // becomes "ssh-ed25519", whose '-' is no base64, and the read fails. A bad key is an error for
    // the host's own line but is passed over on another host's. Bytes that are not UTF-8 fail the
    // whole file wherever they stand. Certificate authority lines give no entry, while revoked
    // lines do, and the type comes from the blob even where the type field says otherwise.
    const ReadCase cases[] = {
        {"plain entry", "nas ssh-ed25519 " + key + "\n", true, {"ssh-ed25519"}},
        {"comment after the key", "nas ssh-ed25519 " + key + " my comment\n", true, {"ssh-ed25519"}},
        {"other host", "nas2 ssh-ed25519 " + key + "\n", true, {}},
        {"comma list", "other,nas ssh-ed25519 " + key + "\n", true, {"ssh-ed25519"}},
        {"hashed item", hashed + " ssh-ed25519 " + key + "\n", true, {"ssh-ed25519"}},
        {"wildcards match nothing", "n*s ssh-ed25519 " + key + "\n*,!x ssh-ed25519 " + key + "\n", true, {}},
        {"comment line", "#nas ssh-ed25519 " + key + "\n# nas ssh-ed25519 !!!\n", true, {}},
        {"certificate authority line", "@cert-authority nas ssh-ed25519 " + key + "\n", true, {}},
        {"revoked line", "@revoked nas ssh-ed25519 " + key + "\n", true, {"ssh-ed25519"}},
        {"tabs do not separate", "nas\tssh-ed25519\t" + key + "\n", true, {}},
        {"fewer than three fields", "nas ssh-ed25519\n\nnas\n", true, {}},
        {"two spaces make an empty field", "nas  ssh-ed25519 " + key + "\n", false, {}},
        {"carriage return line ends", "nas ssh-ed25519 " + key + "\r\nnas ssh-rsa " + rsa + "\r\n", true, {"ssh-ed25519", "ssh-rsa"}},
        {"no final line end", "nas ssh-rsa " + rsa, true, {"ssh-rsa"}},
        {"the type is the key's own", "nas ssh-rsa " + key + "\n", true, {"ssh-ed25519"}},
        {"bad base64 of the host", "nas ssh-ed25519 AAAA!!!!\n", false, {}},
        {"bad base64 of another host", "other ssh-ed25519 AAAA!!!!\nnas ssh-ed25519 " + key + "\n", true, {"ssh-ed25519"}},
        {"base64 that is no key", "nas ssh-ed25519 AAAA\n", false, {}},
        {"a line that is not UTF-8", "x\xff y z\nnas ssh-ed25519 " + key + "\n", false, {}},
        {"empty file", "", true, {}},
    };
    for (const ReadCase& c : cases) {
        Result<std::vector<KnownHostEntry>> entries = known_host_entries(c.text, "nas");
        EXPECT_EQ(entries.ok(), c.ok) << c.what;
        // A wrong outcome has been reported by the line above; there are no types to compare
        // unless the read both succeeded and was meant to.
        if (!entries.ok() || !c.ok) continue;
        std::vector<std::string> types;
        for (const KnownHostEntry& entry : *entries) types.push_back(entry.key.type);
        EXPECT_EQ(types, c.types) << c.what;
    }
    Result<std::vector<KnownHostEntry>> revoked = known_host_entries("@revoked nas ssh-ed25519 " + key + "\n", "nas");
    ASSERT_TRUE(revoked.ok());
    EXPECT_TRUE(revoked->at(0).revoked);
    Result<std::vector<KnownHostEntry>> numbered = known_host_entries("# one\n\nnas ssh-ed25519 " + key + "\n", "nas");
    ASSERT_TRUE(numbered.ok());
    EXPECT_EQ(numbered->at(0).line, 3u);
}

// The two must stay apart: a missing file means that no host is known yet, while a file that
// exists but cannot be read must not pass for an empty one.
TEST(RemoteKnownHostsReading, AMissingFileHasNoEntriesAndAFolderCannotBeRead) {
    TempDir dir;
    Result<std::vector<KnownHostEntry>> missing = read_known_host_entries((dir / "none").string(), "nas");
    ASSERT_TRUE(missing.ok());
    EXPECT_TRUE(missing->empty());
    fs::create_directories(dir / "folder");
    EXPECT_FALSE(read_known_host_entries((dir / "folder").string(), "nas").ok());
}

// A whole file text before and after one key is set for one host.
struct RewriteCase {
    const char* what;
    std::string before;
    std::string after;  // known_hosts_with_key(before, "[nas]:2222", ed25519_a())
};

TEST(RemoteKnownHostsWriting, TheHostsLinesAreReplacedAndEverythingElseKept) {
    const std::string key = b64(ed25519_a());
    const std::string old = b64(ed25519_b());
    const std::string rsa = b64(rsa_key());
    // The new entry is written with the plain name and goes to the end, even where the old one was
    // hashed or stood further up.
    const std::string line = "[nas]:2222 ssh-ed25519 " + key + "\n";
    const std::string mine = known_hosts_hashed_item("[nas]:2222", std::string(20, 'a'));
    const std::string theirs = known_hosts_hashed_item("other", std::string(20, 'b'));
    // Removal goes by host and not by key type, so an RSA line goes when an Ed25519 key is stored.
    // In a comma list only the host's own item is taken out, and the line keeps its key and note
    // for the others. Marker lines are left alone: dropping a revocation would make a revoked key
    // acceptable again. Line ends become a plain newline, and a last line without one gets it, or
    // the new entry would be joined to it.
    const RewriteCase cases[] = {
        {"new file: no empty first line", "", line},
        {"the only entry replaced", "[nas]:2222 ssh-ed25519 " + old + "\n", line},
        {"entries of every type go", "[nas]:2222 ssh-rsa " + rsa + "\nother ssh-rsa " + rsa + "\n[nas]:2222 ssh-ed25519 " + old + "\n",
         "other ssh-rsa " + rsa + "\n" + line},
        {"the same host on port 22 stays", "nas ssh-ed25519 " + old + "\n", "nas ssh-ed25519 " + old + "\n" + line},
        {"comments and empty lines stay", "# [nas]:2222 ssh-ed25519 x\n\nother ssh-rsa " + rsa + "\n",
         "# [nas]:2222 ssh-ed25519 x\n\nother ssh-rsa " + rsa + "\n" + line},
        {"carriage returns go, a final line end comes", "other ssh-rsa " + rsa + "\r\n# c\r\nlast ssh-rsa " + rsa,
         "other ssh-rsa " + rsa + "\n# c\nlast ssh-rsa " + rsa + "\n" + line},
        {"the host leaves a comma list", "other,[nas]:2222,third ssh-ed25519 " + old + " note\n",
         "other,third ssh-ed25519 " + old + " note\n" + line},
        {"hashed entries of the host go, others stay", mine + " ssh-ed25519 " + old + "\n" + theirs + " ssh-rsa " + rsa + "\n",
         theirs + " ssh-rsa " + rsa + "\n" + line},
        {"marker lines stay", "@revoked [nas]:2222 ssh-ed25519 " + old + "\n", "@revoked [nas]:2222 ssh-ed25519 " + old + "\n" + line},
        {"a lone host name goes", "[nas]:2222\n", line},
    };
    for (const RewriteCase& c : cases) EXPECT_EQ(known_hosts_with_key(c.before, "[nas]:2222", ed25519_a()), c.after) << c.what;
}

TEST(RemoteKnownHostsWriting, RemembersThroughATemporaryFileAndKeepsAnUnreadableOneAsItIs) {
    TempDir dir;
    // Neither "sub" nor "folder" exists yet, so storing a key has to create the missing parent
    // folders.
    const std::string path = (dir / "sub" / "folder" / "known_hosts").string();
    ASSERT_TRUE(remember_known_host(path, "nas", ed25519_a()).ok());
    EXPECT_EQ(read_file(path), "nas " + ssh_public_key_text(ed25519_a()) + "\n");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(remember_known_host(path, "nas", ed25519_b()).ok());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Writing in place would keep the inode number. The old file still exists while its
    // replacement is made, so the two numbers differ.
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed over the old one
    EXPECT_EQ(read_file(path), "nas " + ssh_public_key_text(ed25519_b()) + "\n");
    // The known_hosts file is the one thing left in the folder, so the temporary has gone with the
    // rename.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1);

    const std::string folder = (dir / "a_folder").string();
    fs::create_directories(folder);
    EXPECT_FALSE(remember_known_host(folder, "nas", ed25519_a()).ok());
    // The byte 0xE9 followed by a blank is not valid UTF-8. Storing a key starts from the present
    // content, so a file that cannot be read is an error and keeps its bytes, where a rewrite
    // would lose the user's lines.
    const std::string not_utf8 = (dir / "latin1").string();
    write_file(not_utf8, "caf\xe9 ssh-rsa x\n");
    EXPECT_FALSE(remember_known_host(not_utf8, "nas", ed25519_a()).ok());
    EXPECT_EQ(read_file(not_utf8), "caf\xe9 ssh-rsa x\n");
}

// The check against a file, with a prompt that records its questions and gives a fixed answer.
class RemoteHostKeyCheck : public ::testing::Test {
protected:
    // Runs one check for the host "nas". Without an answer the request carries no prompt, so the
    // file alone decides.
    bool check(const SshPublicKey& key, std::optional<HostKeyAnswer> answer, std::uint16_t port = 2222) {
        HostKeyCheck request{"nas", port, path_, nullptr};
        if (answer) {
            // The prompt keeps a copy of the answer but reaches the fixture through this.
            // Questions therefore add up over all checks of a test, and later ones are found at
            // higher indexes.
            request.prompt = std::make_shared<const HostKeyPrompt>([this, a = *answer](HostKeyQuestion question) {
                questions_.push_back(std::move(question));
                return a;
            });
        }
        return check_ssh_host_key(request, key);
    }
    void write(const std::string& text) { write_file(path_, text); }
    // The marker text tells a file that was never created from one that is empty.
    std::string text() const { return fs::exists(path_) ? read_file(path_) : std::string("<none>"); }

    // Must be declared before path_, whose initializer uses it.
    TempDir dir_;
    std::string path_ = (dir_ / "config" / "known_hosts").string();
    std::vector<HostKeyQuestion> questions_;
};

TEST_F(RemoteHostKeyCheck, ANewKeyIsAskedRememberedAndThenKnown) {
    EXPECT_TRUE(check(ed25519_a(), HostKeyAnswer::Accept));
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0], (HostKeyQuestion{HostKeyQuestion::NewKey{"ssh-ed25519", ssh_fingerprint(ed25519_a())}}));
    EXPECT_EQ(text(), "[nas]:2222 " + ssh_public_key_text(ed25519_a()) + "\n");
    EXPECT_TRUE(check(ed25519_a(), std::nullopt));  // no prompt needed now
    EXPECT_EQ(questions_.size(), 1u);
    // Port 22 is another entry.
    EXPECT_FALSE(check(ed25519_a(), std::nullopt, 22));
    EXPECT_TRUE(check(ed25519_a(), HostKeyAnswer::Accept, 22));
    // Storing the key for port 22 leaves the entry of port 2222 in place, as the two lookup texts
    // differ although host and key are the same.
    EXPECT_EQ(text(), "[nas]:2222 " + ssh_public_key_text(ed25519_a()) + "\nnas " + ssh_public_key_text(ed25519_a()) + "\n");
}

TEST_F(RemoteHostKeyCheck, WithoutPromptOrWithARefusalNothingIsWritten) {
    EXPECT_FALSE(check(ed25519_a(), std::nullopt));
    EXPECT_EQ(text(), "<none>");
    EXPECT_FALSE(check(ed25519_a(), HostKeyAnswer::Refuse));
    // The single question comes from the second check; the first had nobody to ask and refused.
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(text(), "<none>");
}

TEST_F(RemoteHostKeyCheck, AChangedKeyIsAHardStopUntilReplaced) {
    write("[nas]:2222 " + ssh_public_key_text(ed25519_b()) + "\n");
    EXPECT_FALSE(check(ed25519_a(), std::nullopt));
    EXPECT_FALSE(check(ed25519_a(), HostKeyAnswer::Refuse));
    ASSERT_EQ(questions_.size(), 1u);
    // The known fingerprint comes before the offered one. Swapped, the user would be told that the
    // stored key is the new one.
    EXPECT_EQ(questions_[0],
              (HostKeyQuestion{HostKeyQuestion::ChangedKey{"ssh-ed25519", ssh_fingerprint(ed25519_b()), ssh_fingerprint(ed25519_a())}}));
    EXPECT_EQ(text(), "[nas]:2222 " + ssh_public_key_text(ed25519_b()) + "\n");
    EXPECT_TRUE(check(ed25519_a(), HostKeyAnswer::Accept));
    EXPECT_EQ(text(), "[nas]:2222 " + ssh_public_key_text(ed25519_a()) + "\n");
    EXPECT_TRUE(check(ed25519_a(), std::nullopt));
}

TEST_F(RemoteHostKeyCheck, HashedEntriesMatchAndAReplacedOneDoesNotComeBack) {
    const std::string hashed = known_hosts_hashed_item("[nas]:2222", std::string(20, 'h'));
    write(hashed + " ssh-ed25519 " + b64(ed25519_a()) + "\n");
    EXPECT_TRUE(check(ed25519_a(), std::nullopt));
    write(hashed + " ssh-ed25519 " + b64(ed25519_b()) + "\n");
    EXPECT_TRUE(check(ed25519_a(), HostKeyAnswer::Accept));
    ASSERT_EQ(questions_.size(), 1u);
    // The question names the key from the hashed line, so the entry was matched by its hash and
    // not taken for an unknown host.
    EXPECT_EQ(std::get<HostKeyQuestion::ChangedKey>(questions_[0].value).known_fingerprint, ssh_fingerprint(ed25519_b()));
    // The hashed line has to go as well. If it stayed beside the new one, the next check would
    // again find a different key of the same type.
    EXPECT_EQ(text(), "[nas]:2222 " + ssh_public_key_text(ed25519_a()) + "\n");
    EXPECT_TRUE(check(ed25519_a(), std::nullopt));
}

TEST_F(RemoteHostKeyCheck, AChangeAnywhereOutweighsAMatch) {
    // The offered key is on the second line, behind another key of its type. A search that stopped
    // at any match would accept it; here the differing entry decides, and accepting replaces both
    // lines by one.
    write("[nas]:2222 " + ssh_public_key_text(ed25519_b()) + "\n[nas]:2222 " + ssh_public_key_text(ed25519_a()) + "\n");
    EXPECT_FALSE(check(ed25519_a(), std::nullopt));
    EXPECT_TRUE(check(ed25519_a(), HostKeyAnswer::Accept));
    EXPECT_TRUE(std::holds_alternative<HostKeyQuestion::ChangedKey>(questions_.at(0).value));
    EXPECT_EQ(text(), "[nas]:2222 " + ssh_public_key_text(ed25519_a()) + "\n");
}

TEST_F(RemoteHostKeyCheck, AnotherKeyTypeIsANewKeyAndItsLineGoes) {
    // Neither stored key has the type of the offered one, so nothing contradicts it and the
    // question is about a new key. Accepting still clears both lines, since a rewrite removes the
    // host's entries of all types.
    write("[nas]:2222 " + ssh_public_key_text(rsa_key()) + "\n[nas]:2222 " + ssh_public_key_text(p384_key()) + "\n");
    EXPECT_TRUE(check(ed25519_a(), HostKeyAnswer::Accept));
    EXPECT_TRUE(std::holds_alternative<HostKeyQuestion::NewKey>(questions_.at(0).value));
    EXPECT_EQ(text(), "[nas]:2222 " + ssh_public_key_text(ed25519_a()) + "\n");
    // The curve is part of an ECDSA key's type.
    write("[nas]:2222 " + ssh_public_key_text(p384_key()) + "\n");
    EXPECT_TRUE(check(p256_key(), HostKeyAnswer::Accept));
    EXPECT_TRUE(std::holds_alternative<HostKeyQuestion::NewKey>(questions_.at(1).value));
}

// The prompt would accept each time, so a false result together with an empty question list shows
// that the refusal came before the prompt.
TEST_F(RemoteHostKeyCheck, UnreadableEntriesAndRevokedKeysRefuseWithoutAQuestion) {
    write("[nas]:2222 ssh-ed25519 not!base64\n");
    EXPECT_FALSE(check(ed25519_a(), HostKeyAnswer::Accept));
    // The key is also listed as a normal entry on the last line; the revocation on the second
    // outweighs that match. The first line adds nothing, since "*" is not treated as a pattern.
    write("@revoked * " + ssh_public_key_text(ed25519_a()) + "\n@revoked [nas]:2222 " + ssh_public_key_text(ed25519_a()) + "\n[nas]:2222 " +
          ssh_public_key_text(ed25519_a()) + "\n");
    EXPECT_FALSE(check(ed25519_a(), HostKeyAnswer::Accept));
    fs::remove(path_);
    fs::create_directories(path_);  // a folder where the file should be
    EXPECT_FALSE(check(ed25519_a(), HostKeyAnswer::Accept));
    EXPECT_TRUE(questions_.empty());
}

TEST_F(RemoteHostKeyCheck, AKeyThatCannotBeWrittenIsAcceptedForThisConnectionOnly) {
    // With a plain file named "config" the folder for known_hosts cannot be created, so storing
    // the key fails after the user has accepted it.
    write_file(dir_ / "config", "a file where the folder should be");
    EXPECT_TRUE(check(ed25519_a(), HostKeyAnswer::Accept));
    EXPECT_TRUE(check(ed25519_a(), HostKeyAnswer::Accept));
    // Nothing was stored, so the second connection had to ask again.
    EXPECT_EQ(questions_.size(), 2u);
}

// The prompt sends a question and blocks until an answer comes, so a second thread plays the
// window. A closed channel on either side counts as a refusal, and the caller is not left waiting.
TEST(RemoteHostKeyPrompts, AChannelPromptWaitsForItsAnswerAndRefusesWhenTheWindowIsGone) {
    auto questions = make_channel<HostKeyQuestion>();
    auto answers = make_channel<HostKeyAnswer>();
    SharedHostKeyPrompt prompt = channel_host_key_prompt([sender = questions.sender](HostKeyQuestion q) { return sender.send(std::move(q)); },
                                                         std::move(answers.receiver));
    std::thread answering([&] {
        const std::optional<HostKeyQuestion> asked = questions.receiver.recv();
        ASSERT_TRUE(asked);
        answers.sender.send(HostKeyAnswer::Accept);
        // The second question is taken before the answer side closes, so this refusal comes from
        // the missing answer and not from a failed send.
        ASSERT_TRUE(questions.receiver.recv());
        answers.sender.reset();  // the dialog closed
    });
    EXPECT_EQ((*prompt)(HostKeyQuestion{HostKeyQuestion::NewKey{"ssh-ed25519", "SHA256:x"}}), HostKeyAnswer::Accept);
    EXPECT_EQ((*prompt)(HostKeyQuestion{HostKeyQuestion::NewKey{"ssh-ed25519", "SHA256:x"}}), HostKeyAnswer::Refuse);
    // The thread uses the receiver that is reset next, so it has to end first.
    answering.join();
    questions.receiver.reset();  // nobody to ask
    EXPECT_EQ((*prompt)(HostKeyQuestion{HostKeyQuestion::NewKey{"ssh-ed25519", "SHA256:x"}}), HostKeyAnswer::Refuse);
}

}  // namespace
}  // namespace quennel::test
