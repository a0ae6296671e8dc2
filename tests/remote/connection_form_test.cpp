// The connection form's rules (Connect's checks, the port fallbacks, the saved connection and its
// one-per-server upsert) and the saved passwords (the base64 reader, sealing and opening, refused
// key files).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "core/text.h"
#include "remote/connection_form.h"
#include "remote/saved_password.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

// Gives each test its own temporary folder, a key path inside it and the English texts. The form
// tests go through default_connection_form, connection_params_of_form and favorite_of_form. The
// password tests seal with protect_password, then spoil the text, the key or the key file and
// check that unprotect_password gives nothing. No key file exists at the start: the first
// protect_password under key_ writes it, so a test that needs the file has to seal something
// first.
class RemoteConnectionForm : public ::testing::Test {
protected:
    // The language flag outlives a test, and one test below leaves it at 0, so it is set again
    // before each one. The English texts compared here depend on it.
    void SetUp() override { set_ui_language_flag(1); }
    // Starts from the defaults (SFTP, root "/", both save boxes on), so a test sets only what it
    // is about. The port stays text because many cases pass one that is not a number.
    ConnectionForm form_with(std::string host, std::string port) {
        ConnectionForm form = default_connection_form(Side::Right);
        form.host = std::move(host);
        form.port_text = std::move(port);
        return form;
    }
    TempDir dir_;
    // Built from dir_, so it must stay declared after it: members are initialized in declaration
    // order. It is optional because the functions also accept having no key path at all, which the
    // tests pass as std::nullopt.
    std::optional<PathString> key_ = (dir_ / "data/key").string();
};

TEST_F(RemoteConnectionForm, AFreshFormIsSftpOnPort22AtTheRootSavingEverything) {
    const ConnectionForm form = default_connection_form(Side::Right);
    EXPECT_EQ(form.protocol, Protocol::Sftp);
    EXPECT_EQ(form.port_text, "22");
    EXPECT_EQ(form.root_path, "/");
    EXPECT_TRUE(form.save_as_favorite);
    EXPECT_TRUE(form.save_password);
    EXPECT_FALSE(form.connecting);
    EXPECT_EQ(form.target_side, Side::Right);
}

TEST_F(RemoteConnectionForm, PortTexts) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    };
    // Blanks around the number, a single plus sign and leading zeros are accepted, and 0 counts as
    // a port. Anything past 65535 is refused rather than wrapped: 65536 would otherwise become 0
    // in 16 bits. A minus sign, a second plus, a blank between digits and non-ASCII bytes are
    // refused too.
    const Case cases[] = {
        {"22", 22},           {" 2222 ", 2222}, {"+22", 22}, {"0", 0},  {"65535", 65535}, {"0022", 22}, {"65536", {}},       {"22a", {}},
        {"-1", {}},           {"", {}},         {"+", {}},   {"-", {}}, {"++22", {}},     {"2 2", {}},  {"99999999999", {}}, {"\t21\n", 21},
        {"\xef\xbc\x92", {}},
    };
    // The text is printed between quotes so that a failing case made of blanks or nothing can
    // still be recognized.
    for (const Case& c : cases) EXPECT_EQ(read_port_text(c.text), c.port) << '"' << c.text << '"';
}

TEST_F(RemoteConnectionForm, ConnectChecksHostThenPortAndTrimsTheFolder) {
    struct Case {
        const char* host;
        const char* port;
        const char* error;  // none: connects to host_used
        const char* host_used;
    };
    // The host is checked before the port: a blank host with port "x" reports the host. Blanks
    // around the host are trimmed, but inside it a space, a slash, a backslash, a control
    // character, a no-break space (C2 A0) or a byte that is not valid UTF-8 (FF) makes it invalid.
    // Letters outside ASCII pass, and an IPv6 address keeps its brackets.
    const Case cases[] = {
        {"  nas  ", "22", nullptr, "nas"},
        {"nas", " 2222 ", nullptr, "nas"},
        {"", "22", "Host is required.", nullptr},
        {" \t ", "x", "Host is required.", nullptr},
        {"nas", "65536", "Invalid port.", nullptr},
        {"nas", "", "Invalid port.", nullptr},
        {"my nas", "22", "Invalid host", nullptr},
        {"nas/share", "22", "Invalid host", nullptr},
        {"nas\\x", "22", "Invalid host", nullptr},
        {"nas\x01", "22", "Invalid host", nullptr},
        {"nas\x7f", "22", "Invalid host", nullptr},
        {"na\xc2\xa0s", "22", "Invalid host", nullptr},
        {"na\xffs", "22", "Invalid host", nullptr},
        {"[::1]", "22", nullptr, "[::1]"},
        {"n\xc3\xa4s.example", "22", nullptr, "n\xc3\xa4s.example"},
    };
    for (const Case& c : cases) {
        const Result<ConnectionParams> params = connection_params_of_form(form_with(c.host, c.port));
        if (c.error) {
            ASSERT_FALSE(params.ok()) << c.host;
            // Only the start of the message is compared, so a text may go on after the expected
            // words.
            EXPECT_TRUE(params.error().starts_with(c.error)) << params.error();
        } else {
            ASSERT_TRUE(params.ok()) << c.host << ": " << params.error();
            EXPECT_EQ(params->host, c.host_used);
        }
    }
}

TEST_F(RemoteConnectionForm, TheParametersKeepUserAndPasswordAsTyped) {
    ConnectionForm form = form_with("nas", "+2121");
    form.protocol = Protocol::WebDav;
    form.insecure_http = true;
    form.username = " bob ";
    form.password = "  secret ";
    // A folder of blanks only becomes "/", and further down " /srv/data " loses its outer blanks.
    // User and password get no such trimming, since a blank can be a real part of either.
    form.root_path = "   ";
    Result<ConnectionParams> params = connection_params_of_form(form);
    ASSERT_TRUE(params.ok());
    EXPECT_EQ(params->username, " bob ");
    EXPECT_EQ(params->password, "  secret ");
    EXPECT_EQ(params->root_path, "/");
    EXPECT_EQ(params->port, 2121);
    EXPECT_TRUE(params->insecure_http);
    EXPECT_EQ(params->protocol, Protocol::WebDav);
    form.root_path = " /srv/data ";
    EXPECT_EQ(connection_params_of_form(form)->root_path, "/srv/data");
}

TEST_F(RemoteConnectionForm, TheErrorsFollowTheLanguage) {
    set_ui_language_flag(0);
    EXPECT_EQ(connection_params_of_form(form_with("", "22")).error(), "L'hote est requis.");
    EXPECT_EQ(connection_params_of_form(form_with("nas", "x")).error(), "Port invalide.");
}

// Connect refuses a bad port, but saving replaces it with the protocol's default: "70000" under
// WebDav is out of range and is saved as 443. A readable port is kept whatever the protocol, and
// the protocol value 7 gets 443 as well.
TEST_F(RemoteConnectionForm, TheSavedPortFallsBackToTheProtocolsDefault) {
    struct Case {
        Protocol protocol;
        const char* port;
        std::uint16_t saved;
    };
    const Case cases[] = {
        {Protocol::Ftp, "abc", 21},       {Protocol::Sftp, "", 22},       {Protocol::WebDav, "70000", 443},
        {Protocol::Sftp, " 2222 ", 2222}, {Protocol::Ftp, "+2121", 2121}, {static_cast<Protocol>(7), "x", 443},
    };
    for (const Case& c : cases) {
        ConnectionForm form = form_with("nas", c.port);
        form.protocol = c.protocol;
        EXPECT_EQ(favorite_of_form(form, key_).port, c.saved) << c.port;
    }
}

TEST_F(RemoteConnectionForm, TheSavedConnectionIsLabelledAndTrimmedAndItsPasswordSealedOnlyWhenAsked) {
    ConnectionForm form = form_with("  nas ", "22");
    form.username = "bob";
    form.password = "pw";
    // An empty folder is saved as it is; the change to "/" belongs to connection_params_of_form,
    // not to the saved connection.
    form.root_path = "";
    RemoteFavorite saved = favorite_of_form(form, key_);
    EXPECT_EQ(saved.label, "bob@nas");
    EXPECT_EQ(saved.host, "nas");
    EXPECT_EQ(saved.root_path, "");
    ASSERT_TRUE(saved.password_protected);
    EXPECT_EQ(unprotect_password(*saved.password_protected, key_), "pw");

    // Sealing needs three things at once: the box ticked, a password that is not empty and a key
    // path. Each is taken away in turn while the other two hold, and the connection is still saved
    // without its password.
    form.save_password = false;
    EXPECT_FALSE(favorite_of_form(form, key_).password_protected);
    form.save_password = true;
    form.password.clear();
    EXPECT_FALSE(favorite_of_form(form, key_).password_protected);
    form.password = "pw";
    EXPECT_FALSE(favorite_of_form(form, std::nullopt).password_protected);  // no key: saved without it
    form.username.clear();
    EXPECT_EQ(favorite_of_form(form, key_).label, "@nas");
}

TEST_F(RemoteConnectionForm, OneFavoritePerHostPortUserAndProtocol) {
    auto favorite = [](std::string host, std::uint16_t port, std::string user, Protocol protocol, std::string folder) {
        RemoteFavorite f;
        f.host = std::move(host);
        f.port = port;
        f.username = std::move(user);
        f.protocol = protocol;
        f.root_path = std::move(folder);
        f.label = f.username + "@" + f.host;
        return f;
    };
    std::vector<RemoteFavorite> favorites{favorite("a", 22, "bob", Protocol::Sftp, "/"), favorite("nas", 22, "bob", Protocol::Sftp, "/"),
                                          favorite("z", 21, "ann", Protocol::Ftp, "/")};
    // Same host, port, user and protocol, so the entry is replaced where it stands, at index 1,
    // and the count stays 3. The folder is not part of the match.
    upsert_remote_favorite(favorites, favorite("nas", 22, "bob", Protocol::Sftp, "/srv"));
    ASSERT_EQ(favorites.size(), 3u);
    EXPECT_EQ(favorites[1].root_path, "/srv");

    // Any of the four differing adds one at the end.
    upsert_remote_favorite(favorites, favorite("nas", 2222, "bob", Protocol::Sftp, "/"));
    // User and host are compared with their case, so "Bob" and "NAS" each count as new. With the
    // other port and the other protocol that makes four additions: 3 + 4 = 7.
    upsert_remote_favorite(favorites, favorite("nas", 22, "Bob", Protocol::Sftp, "/"));
    upsert_remote_favorite(favorites, favorite("nas", 22, "bob", Protocol::Ftp, "/"));
    upsert_remote_favorite(favorites, favorite("NAS", 22, "bob", Protocol::Sftp, "/"));
    EXPECT_EQ(favorites.size(), 7u);
    EXPECT_EQ(favorites[1].root_path, "/srv");
}

TEST_F(RemoteConnectionForm, AFavoriteFillsTheFormAndAPasswordThatDoesNotOpenStaysEmpty) {
    RemoteFavorite favorite;
    favorite.protocol = Protocol::WebDav;
    favorite.host = "nas";
    favorite.port = 8443;
    favorite.username = "bob";
    favorite.root_path = "/dav";
    favorite.insecure_http = true;
    favorite.password_protected = protect_password("s3cret \xc3\xa9", key_);
    ASSERT_TRUE(favorite.password_protected);
    ConnectionForm form = connection_form_from_favorite(Side::Left, favorite, key_);
    EXPECT_EQ(form.host, "nas");
    EXPECT_EQ(form.port_text, "8443");
    EXPECT_EQ(form.username, "bob");
    EXPECT_EQ(form.root_path, "/dav");
    EXPECT_TRUE(form.insecure_http);
    EXPECT_EQ(form.protocol, Protocol::WebDav);
    EXPECT_EQ(form.password, "s3cret \xc3\xa9");
    EXPECT_TRUE(form.save_as_favorite);
    EXPECT_TRUE(form.save_password);

    // Sealing something under the second path creates its key file. Without that the next check
    // would meet a missing key instead of a wrong one.
    const std::optional<PathString> other_key = (dir_ / "other/key").string();
    ASSERT_TRUE(protect_password("x", other_key));  // another account's key
    form = connection_form_from_favorite(Side::Left, favorite, other_key);
    EXPECT_EQ(form.password, "");
    EXPECT_EQ(form.host, "nas");
    EXPECT_EQ(form.username, "bob");
}

//-----------------------------------------------------------------------------
// Saved passwords
//-----------------------------------------------------------------------------

TEST_F(RemoteConnectionForm, TheBase64Reader) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    // Blanks and "=" are skipped wherever they stand, so "T=W=F=u" reads like "TWFu", and missing
    // padding is no error. Leftover bits are dropped once a whole byte is out: "TQ" gives 12 bits,
    // one byte "M" and four bits unused. A lone "T" is 19, or 010011; with two zero bits it is
    // 01001100, the letter L. A text with no digits gives no value rather than an empty string,
    // and "-", "_" and the vertical tab are refused.
    const Case cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TWE", "Ma"},
        {"TQ==", "M"},
        {"TQ", "M"},
        {"T", std::string(1, 'L')},  // one character: its six bits and two zero bits
        {"/w==", "\xff"},
        {"+/+/", "\xfb\xff\xbf"},
        {" T W\tF\nu\r\f", "Man"},
        {"T=W=F=u", "Man"},
        {"TWFuTWFu", "ManMan"},
        {"", std::nullopt},
        {" = \n", std::nullopt},
        {"TW-u", std::nullopt},
        {"TWFu_", std::nullopt},
        {"TWFu\v", std::nullopt},
        {"T\xc3\xa9", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_saved_password_base64(c.text), c.bytes) << '"' << c.text << '"';
}

TEST_F(RemoteConnectionForm, APasswordSealedOpensAgainAndOnlyUnderItsKey) {
    // The empty password seals and opens like the others; leaving it out is the choice of
    // favorite_of_form, not of the sealing.
    const char* passwords[] = {"", "pw", "  leading and trailing  ", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x94\x91", "a\nb\tc"};
    for (const char* password : passwords) {
        const std::optional<std::string> sealed = protect_password(password, key_);
        ASSERT_TRUE(sealed) << password;
        // The sealed text is one unbroken line with its padding, hence a length that is a multiple
        // of 4.
        EXPECT_EQ(sealed->find_first_of("\r\n "), std::string::npos);
        EXPECT_EQ(sealed->size() % 4, 0u);
        EXPECT_EQ(unprotect_password(*sealed, key_), password);
    }
    // Sealed twice, two different texts (a fresh nonce each time).
    EXPECT_NE(protect_password("pw", key_), protect_password("pw", key_));

    const std::string sealed = *protect_password("pw", key_);
    const std::filesystem::path key_file = *key_;
    // Sealing made both the key file and its folder: 32 bytes readable and writable by the owner
    // alone, in a folder only the owner can enter.
    struct stat info {};
    ASSERT_EQ(stat(key_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    EXPECT_EQ(stat(key_file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A changed byte, a cut text, another key, a missing key: no password.
    std::string changed = sealed;
    // Swaps one base64 letter for another, so the text still decodes and the refusal has to come
    // from opening it. The cut text below decodes as well: 24 characters make 18 bytes.
    changed[20] = changed[20] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(unprotect_password(changed, key_));
    EXPECT_FALSE(unprotect_password(sealed.substr(0, 24), key_));
    EXPECT_FALSE(unprotect_password("garbage!", key_));
    const std::optional<PathString> missing = (dir_ / "none/key").string();
    EXPECT_FALSE(unprotect_password(sealed, missing));
    EXPECT_FALSE(std::filesystem::exists(*missing));  // reading never makes a key
    EXPECT_FALSE(unprotect_password(sealed, std::nullopt));
}

TEST_F(RemoteConnectionForm, AKeyFileThatIsNotPrivateIsRefusedAndTheFormSaysWhy) {
    const std::string sealed = *protect_password("pw", key_);
    const std::filesystem::path key_file = *key_;
    // The bytes are kept so that every case can put back the same key; a new one would not open
    // the text sealed above.
    const std::string key_bytes = read_file(key_file);
    RemoteFavorite favorite;
    favorite.host = "nas";
    favorite.password_protected = sealed;

    using R = PasswordKeyRefusal;
    struct Case {
        const char* what;
        std::function<void()> spoil;
        // No value means the key is simply missing: the password does not open, but nothing is
        // refused and the form shows no notice.
        std::optional<PasswordKeyRefusal> refusal;
    };
    // The returned function runs later, in the loop, so it holds its own copy of the mode; the
    // parameter is gone by then.
    const auto mode = [&](unsigned m) { return [&, m] { std::filesystem::permissions(key_file, std::filesystem::perms(m)); }; };
    // A read bit for group or others gives ReadableByOthers, while a write or run bit alone gives
    // OpenToOthers. The link points to the untouched key with mode 0600, so being a link is enough
    // to refuse it. The sizes tried, 31 and 33 bytes, sit on either side of the required 32.
    const Case cases[] = {
        {"readable by the group", mode(0640), R::ReadableByOthers},
        {"readable by others", mode(0604), R::ReadableByOthers},
        {"writable by the group", mode(0620), R::OpenToOthers},
        {"runnable by others", mode(0601), R::OpenToOthers},
        {"a link to the key",
         [&] {
             std::filesystem::rename(key_file, dir_ / "data/real");
             std::filesystem::create_symlink(dir_ / "data/real", key_file);
         },
         R::NotPrivateFile},
        {"too short", [&] { write_file(key_file, key_bytes.substr(0, 31)); }, R::NotPrivateFile},
        {"too long", [&] { write_file(key_file, key_bytes + "x"); }, R::NotPrivateFile},
        {"a folder", [&] { std::filesystem::create_directory(key_file); }, R::NotPrivateFile},
        {"a FIFO (no writer: an open for reading would wait for good)",
         [&] {
             std::filesystem::remove(key_file);
             ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0);
         },
         R::NotPrivateFile},
        {"missing", [&] { std::filesystem::remove(key_file); }, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case leaves something different behind (a link, a folder, a FIFO), so the whole
        // folder goes before the key is written again with mode 0600. The checks that follow show
        // the key working, so a later failure comes from the spoiling alone.
        std::filesystem::remove_all(dir_ / "data");
        write_file(key_file, key_bytes);
        std::filesystem::permissions(key_file, std::filesystem::perms(0600));
        ASSERT_EQ(unprotect_password(sealed, key_), "pw");
        EXPECT_EQ(password_key_refusal(*key_), std::nullopt);
        EXPECT_FALSE(connection_form_from_favorite(Side::Left, favorite, key_).saved_password_notice);
        // The folder takes the key's own name, so the file has to go before it can be created.
        if (std::string_view(c.what) == "a folder") std::filesystem::remove(key_file);
        c.spoil();
        EXPECT_FALSE(unprotect_password(sealed, key_)) << c.what;
        EXPECT_EQ(password_key_refusal(*key_), c.refusal) << c.what;
        const ConnectionForm form = connection_form_from_favorite(Side::Left, favorite, key_);
        EXPECT_EQ(form.password, "") << c.what;
        EXPECT_EQ(form.saved_password_notice.has_value(), c.refusal.has_value()) << c.what;
        // Nor does sealing use or replace it.
        if (c.refusal) {
            EXPECT_FALSE(protect_password("pw", key_)) << c.what;
        }
    }
}

TEST_F(RemoteConnectionForm, TheRefusalTextsNameTheFileAndTheMendInBothLanguages) {
    set_ui_language_flag(1);
    EXPECT_EQ(password_key_refusal_text(PasswordKeyRefusal::ReadableByOthers, "/home/ann/.local/share/Quennel/Quennel/data/password_key"),
              "The password key file /home/ann/.local/share/Quennel/Quennel/data/password_key is readable by other users: it is refused "
              "and the saved passwords were not used. To fix it: chmod 600 /home/ann/.local/share/Quennel/Quennel/data/password_key");
    // A path the shell would split is quoted in the command.
    EXPECT_TRUE(
        password_key_refusal_text(PasswordKeyRefusal::OpenToOthers, "/home/a b/it's/key").ends_with("chmod 600 '/home/a b/it'\\''s/key'"));
    // This refusal names no command: chmod would not turn a link, a folder or a file of the wrong
    // size into a key.
    EXPECT_EQ(password_key_refusal_text(PasswordKeyRefusal::NotPrivateFile, "/k"),
              "The password key file /k is refused (it is not a 32-byte file of this account): the saved passwords were not used.");
    set_ui_language_flag(0);
    EXPECT_EQ(password_key_refusal_text(PasswordKeyRefusal::ReadableByOthers, "/k"),
              "Le fichier de cl\u00E9 des mots de passe /k est lisible par d'autres utilisateurs : il est refus\u00E9 et les mots de passe "
              "enregistr\u00E9s n'ont pas \u00E9t\u00E9 utilis\u00E9s. Pour le corriger : chmod 600 /k");
    set_ui_language_flag(1);
}

TEST_F(RemoteConnectionForm, TheKeyFileLivesInTheDataFolderApartFromTheSettings) {
    ScopedEnv data("XDG_DATA_HOME", (dir_ / "share").c_str());
    EXPECT_EQ(password_key_path(), (dir_ / "share/Quennel/Quennel/data/password_key").string());
    // The XDG rules ignore a relative path in this variable, so the lookup falls back to
    // .local/share under HOME.
    ScopedEnv relative("XDG_DATA_HOME", "relative/share");
    ScopedEnv home("HOME", dir_.str().c_str());
    EXPECT_EQ(password_key_path(), (dir_ / ".local/share/Quennel/Quennel/data/password_key").string());
}

}  // namespace
}  // namespace quennel::test
