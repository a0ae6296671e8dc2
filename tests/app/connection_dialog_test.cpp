// The "Network connection" window in the App's frames: how it opens, its form, Connect's checks,
// the attempt run as a task with a scripted connector (host-key question, failure, success, a
// channel closed without a result, an abandoned attempt), and the saved connections of the window
// and of the sidebar.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/app_fixture.h"
#include "app/connection_requests.h"
#include "core/text.h"
#include "quennelops/ui_language.h"
#include "remote/host_key_window.h"
#include "remote/saved_password.h"
#include "settings/config_file.h"

namespace quennel::test {
namespace {

// Long enough that the stored, encrypted text cannot hold it by chance.
constexpr const char* typed_password = "typed-secret-password";

// The server behind each scripted connection that succeeds. It lists the same single file for
// whatever folder is asked, reports success for changes without doing anything, and fails
// transfers, so a remote tab can open and fill without a network.
class EmptyServer final : public RemoteFileSystem {
public:
    Result<std::vector<RemoteEntry>> list_dir(std::string_view) override {
        return std::vector<RemoteEntry>{RemoteEntry{"on-server.txt", 3, {}, false}};
    }
    Status make_dir(std::string_view) override { return {}; }
    Status remove_file(std::string_view) override { return {}; }
    Status remove_dir(std::string_view) override { return {}; }
    Status rename(std::string_view, std::string_view) override { return {}; }
    TransferResult download(std::string_view, const LocalPath&, ProgressCounter&, const TaskContext&) override {
        return TransferResult::failed("unused");
    }
    TransferResult upload_file(const LocalPath&, std::string_view, ProgressCounter&, const TaskContext&, UploadCreate) override {
        return TransferResult::failed("unused");
    }
};

// The attempts' connector: it records the parameters, puts the question when there is one, waits
// for the test to let it go, then fails with `failure` or connects.
struct Script {
    // Guards the fields below, which the connector uses while the test runs frames. Tests set the
    // question, the failure and the hold before an attempt starts, and read the recorded lists
    // once it has ended or when none was started.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<HostKeyQuestion> question;
    std::optional<std::string> failure;
    // While true, an attempt stops after its parameters are recorded and its question is answered,
    // which leaves the test time to look at the connecting state.
    bool hold = false;
    std::vector<ConnectionParams> seen;
    std::vector<HostKeyAnswer> answers;
    // Counts attempts that got past the hold, failed ones included. It rises just before the
    // result is returned, so a test that waits for it runs a few more frames to let a late result
    // arrive.
    int finished = 0;

    // The hold stays off afterwards, so a later attempt in the same test runs straight through
    // unless the test sets it again.
    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }
    int finished_count() {
        std::lock_guard lock(mutex);
        return finished;
    }
};

// The returned connector shares ownership of the script, so an attempt that was abandoned still
// has a valid mutex and lists to work on. The cancel token is ignored: abandoning an attempt does
// not end its wait on the hold, only release() does.
PromptedConnector scripted(std::shared_ptr<Script> script) {
    return
        [script](const ConnectionParams& params, const CancelToken&, SharedHostKeyPrompt prompt) -> Result<std::unique_ptr<RemoteFileSystem>> {
            std::optional<HostKeyQuestion> question;
            {
                // This lock ends before the prompt is called. The prompt waits for an answer that
                // comes from the window's frames, and a test thread blocked in finished_count()
                // could never draw them; the same mutex is also taken again once the answer is
                // there.
                std::lock_guard lock(script->mutex);
                script->seen.push_back(params);
                question = script->question;
            }
            std::optional<std::string> failure;
            if (question && prompt) {
                const HostKeyAnswer answer = (*prompt)(*question);
                std::lock_guard lock(script->mutex);
                script->answers.push_back(answer);
                // Kept in the local variable, so a refusal takes precedence over the script's own
                // failure and leaves the script unchanged for the next attempt.
                if (answer == HostKeyAnswer::Refuse) failure = "Unknown server key";
            }
            std::unique_lock lock(script->mutex);
            // The predicate is tested before waiting, so an attempt that comes after release()
            // does not miss the notification.
            script->changed.wait(lock, [&] { return !script->hold; });
            ++script->finished;
            if (!failure) failure = script->failure;
            if (failure) return make_error(*failure);
            return std::unique_ptr<RemoteFileSystem>(std::make_unique<EmptyServer>());
        };
}

// Every window drawn in the last frame measured its content as numbers: a table that takes its width
// from a window fitted to that same content gives none.
void expect_finite_window_layouts() {
    // ImGui keeps windows in this list after they stop being drawn, with the measures of their
    // last frame, hence the test on Active.
    for (ImGuiWindow* window : GImGui->Windows) {
        if (!window->Active) continue;
        for (const float v : {window->DC.CursorMaxPos.x, window->DC.CursorMaxPos.y, window->DC.IdealMaxPos.x, window->DC.IdealMaxPos.y}) {
            EXPECT_TRUE(std::isfinite(v)) << window->Name;
        }
        // The two bounds also catch what isfinite is not asked about here: every comparison with
        // NaN is false, and infinity fails the upper one. Zero is allowed for a window with no
        // content.
        EXPECT_GE(window->ContentSizeIdeal.x, 0.0f) << window->Name;
        EXPECT_LT(window->ContentSizeIdeal.x, 100000.0f) << window->Name;
    }
}

const HostKeyQuestion new_key{HostKeyQuestion::NewKey{"ssh-ed25519", "SHA256:AbCdEfGhIjKlMnOpQrStUvWxYz0123456789+/abcde"}};
// The English title, which is also the name ImGui finds the window by. In French the title differs
// and so does the window, so tests that switch language must search under the French one.
constexpr const char* window_name = "Network connection";

// Starts an App whose connection attempts go to the scripted connector instead of a network. A
// test prepares script_, opens or fills the form through the helpers, runs frames until the
// attempt's events have been taken, and then checks the form, the tabs and the saved config.
class RemoteConnectionDialog : public AppFixture {
protected:
    void SetUp() override {
        set_ui_language_flag(1);
        // The App and the quennelops library each have their own language flag; both are set so
        // that texts from either side are English whatever an earlier test left.
        quennelops::set_ui_language_flag(1);
        AppConfig config = base_config();
        config.lang = UiLanguage::En;
        // favorites_ is read here once, so a derived fixture has to fill it before calling this
        // SetUp.
        config.remote_favorites = favorites_;
        start(config, std::nullopt, 2);
        // Replaced after start(), which creates the App, and before any test opens the dialog, so
        // no attempt can use the regular connector.
        app().connection_connect = scripted(script_);
    }
    static ItemQuery in_dialog_window(std::string path) { return in_window(window_name, std::move(path)); }
    bool window_shown() const {
        // ImGui functions work on the current context, so the fixture's own is selected first.
        ImGui::SetCurrentContext(ui_.context());
        ImGuiWindow* found = ImGui::FindWindowByName(window_name);
        // A window drawn earlier is still found by name after it closes; Active tells whether it
        // is drawn now.
        return found && found->Active;
    }
    // Requires an open dialog. A successful attempt, closing the window or opening a new form ends
    // the current one, so call this again rather than keep the reference.
    ConnectionForm& form() { return *app().connection_form; }
    // Ctrl+N, then a click on the window's empty lower corner: the host field, which took the
    // keyboard as the window opened, lets it go, so that a test may set the form's texts.
    void open_form() {
        press(ImGuiMod_Ctrl | ImGuiKey_N);
        ImGui::SetCurrentContext(ui_.context());
        ImGuiWindow* window = ImGui::FindWindowByName(window_name);
        // Leaves without a failure when the window is not there; tests that depend on it assert
        // connection_form themselves.
        if (window == nullptr || !window->Active) return;
        click(ImVec2(window->Pos.x + window->Size.x - 4.0f, window->Pos.y + window->Size.y - 4.0f));
        // A text field that has the keyboard edits its own copy of the text and would write it
        // back over what the test assigns to the form.
        EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    }
    // Opens the dialog, types the host and clicks Connect.
    void connect_to(const std::string& host) {
        open_form();
        // A failed ASSERT here only returns from this helper, and the calling test goes on with
        // its next statement.
        ASSERT_TRUE(app().connection_form);
        form().host = host;
        form().username = "bob";
        form().password = typed_password;
        // Draws the window once with the new texts before the click on Connect.
        frames(1);
        ASSERT_TRUE(click_item(in_dialog_window("Connect")));
    }
    // Looks at the side's active tab only; a remote tab behind it would not count.
    bool remote_tab_on(Side side) { return remote_of(active_tab(pane_of(app(), side))) != nullptr; }

    std::vector<RemoteFavorite> favorites_;
    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    // Puts the password key file under the test's own directory. As a member it takes effect
    // before any SetUp runs, which matters because the favorites fixture encrypts a password
    // before the App starts.
    ScopedEnv data_env_{"XDG_DATA_HOME", (dir_ / "share").c_str()};
};

TEST_F(RemoteConnectionDialog, CtrlNOpensAFreshFormForTheActivePane) {
    app().active_side = Side::Right;
    open_form();
    frames(1);
    ASSERT_TRUE(app().connection_form);
    EXPECT_TRUE(window_shown());
    EXPECT_EQ(form().target_side, Side::Right);
    for (const char* item : {"FTP", "SFTP", "WebDAV", "##host", "##port", "##username", "##password", "##remote_folder", "Save as favorite",
                             "Save the password (encrypted with a key readable by this account only)", "Connect", "Cancel"}) {
        EXPECT_TRUE(find_item(in_dialog_window(item))) << item;
    }
    // The http box belongs to WebDAV, and the favorites heading needs at least one saved
    // connection; a fresh form here has neither.
    EXPECT_FALSE(find_item(in_dialog_window("insecure http:// (instead of https://)")));
    EXPECT_FALSE(find_item(in_dialog_window("FAVORITES")));
    ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    EXPECT_GE(window->ContentSize.x, 360.0f);
    // Ctrl+K does not open the palette over it.
    press(ImGuiMod_Ctrl | ImGuiKey_K);
    EXPECT_FALSE(app().palette);
}

TEST_F(RemoteConnectionDialog, EveryWindowOfTheConnectionMeasuresItsContentAsNumbers) {
    open_form();
    frames(2);
    expect_finite_window_layouts();
    const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    ASSERT_NE(window, nullptr);
    EXPECT_GE(window->ContentSizeIdeal.x, 360.0f);
    // Every form the window takes, in both languages and at twice the size.
    for (const std::uint8_t language : {std::uint8_t{1}, std::uint8_t{0}}) {
        set_ui_language_flag(language);
        for (const Protocol protocol : {Protocol::Ftp, Protocol::Sftp, Protocol::WebDav}) {
            form().protocol = protocol;
            // Ticking http for WebDAV brings in the box and the clear-text notice, and the error
            // line below adds a long text, so each form is measured with its optional rows
            // showing.
            form().insecure_http = protocol == Protocol::WebDav;
            form().error_text = "Connection error: Connection refused (os error 111)";
            // ImGui sizes a window from the content measured in the frame before, so the second
            // frame shows the effect of the first.
            frames(2);
            expect_finite_window_layouts();
        }
    }
    set_ui_language_flag(1);
    press(ImGuiMod_Ctrl | ImGuiKey_Equal);
    press(ImGuiMod_Ctrl | ImGuiKey_Equal);
    frames(2);
    expect_finite_window_layouts();
    // The host-key questions after it, and the help window.
    Channel<HostKeyAnswer> answers = make_channel<HostKeyAnswer>();
    const HostKeyQuestion changed{HostKeyQuestion::ChangedKey{"ssh-ed25519", "SHA256:old", "SHA256:new"}};
    for (const HostKeyQuestion& question : {new_key, changed}) {
        // The question is placed in the App directly, with no attempt behind it; the local channel
        // only supplies a sender for the window's answer.
        app().host_key_question = HostKeyQuestionState{"nas", question, answers.sender};
        frames(2);
        expect_finite_window_layouts();
    }
    close_connection_dialog(app());
    press(ImGuiKey_F1);
    frames(2);
    ASSERT_TRUE(app().modal);
    expect_finite_window_layouts();
}

TEST_F(RemoteConnectionDialog, TheClearTextNoticeStandsAboveConnectForFtpAndPlainHttp) {
    open_form();
    struct Case {
        Protocol protocol;
        bool insecure_http;
        std::uint8_t language;
        const char* notice;
    };
    // The last row keeps the http flag set under SFTP: the flag counts for WebDAV alone, so no
    // notice is expected.
    const Case cases[] = {
        {Protocol::Sftp, false, 1, nullptr},
        {Protocol::Ftp, false, 1, "The password travels in clear (FTP)."},
        {Protocol::WebDav, false, 1, nullptr},
        {Protocol::WebDav, true, 1, "The password travels in clear (HTTP)."},
        {Protocol::Ftp, false, 0, "Le mot de passe circule en clair (FTP)."},
        {Protocol::Sftp, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        set_ui_language_flag(c.language);
        form().protocol = c.protocol;
        form().insecure_http = c.insecure_http;
        form().password.clear();  // said whether or not a password is typed
        frames(1);
        // The window changes its name with the language, so both lookups follow the language of
        // the case.
        const std::string window = c.language == 1 ? window_name : "Connexion reseau";
        const std::optional<RecordedItem> notice = find_item(in_window(window, "##password_in_clear"));
        const std::optional<RecordedItem> connect = find_item(in_window(window, c.language == 1 ? "Connect" : "Connecter"));
        ASSERT_TRUE(connect);
        if (c.notice == nullptr) {
            EXPECT_FALSE(notice) << static_cast<int>(c.protocol);
            continue;
        }
        ASSERT_TRUE(notice) << c.notice;
        EXPECT_EQ(notice->label, c.notice);
        // Screen coordinates grow downwards: the notice's bottom edge at or above the button's top
        // edge means it stands above the button.
        EXPECT_LE(notice->max.y, connect->min.y);
    }
    set_ui_language_flag(1);
}

TEST_F(RemoteConnectionDialog, CtrlNAfterAClickIntoAPaneOpensInThatPane) {
    // The pane's rows, the room below them, the placeholder of an empty folder: anywhere in it.
    for (const float height : {0.3f, 0.95f}) {
        for (const Side side : {Side::Right, Side::Left}) {
            SCOPED_TRACE(std::to_string(height) + (side == Side::Right ? " right" : " left"));
            close_connection_dialog(app());
            // The other side is made active first, so the expected side can only come from the
            // click.
            app().active_side = side == Side::Left ? Side::Right : Side::Left;
            // The frames advance by 1/60 s, so 25 of them take about 0.42 s, longer than ImGui's
            // default double-click time of 0.30 s.
            frames(25);  // no double click with the click before
            const std::optional<RecordedItem> pane = ui_.find_window(side == Side::Left ? "pane_left" : "pane_right");
            ASSERT_TRUE(pane);
            click(ImVec2((pane->min.x + pane->max.x) * 0.5f, pane->min.y + (pane->max.y - pane->min.y) * height));
            open_form();
            ASSERT_TRUE(app().connection_form);
            EXPECT_EQ(form().target_side, side);
            EXPECT_EQ(app().active_side, side);
        }
    }
}

TEST_F(RemoteConnectionDialog, TheWindowFollowsTheLanguage) {
    open_form();
    set_ui_language_flag(0);
    quennelops::set_ui_language_flag(0);
    frames(2);
    // The form stays open; only the window under the English name is no longer drawn, its French
    // counterpart having taken its place.
    EXPECT_FALSE(window_shown());
    const std::string french = "Connexion reseau";
    for (const char* item : {"Enregistrer comme favori", "Enregistrer le mot de passe (chiffre par une cle lisible par ce compte uniquement)",
                             "Connecter", "Annuler"}) {
        EXPECT_TRUE(find_item(in_window(french, item))) << item;
    }
    form().host = "";
    ASSERT_TRUE(click_item(in_window(french, "Connecter")));
    EXPECT_EQ(form().error_text, "L'hote est requis.");
}

// Opened by its shortcut, the window takes the keyboard: what is typed goes to its first field,
// the host, and never to the pane's quick filter behind it.
TEST_F(RemoteConnectionDialog, OpenedByItsShortcutItsFirstFieldTakesTheKeyboard) {
    // Pressed directly instead of through open_form(), whose extra click would take the keyboard
    // away from the host field.
    press(ImGuiMod_Ctrl | ImGuiKey_N);
    ASSERT_TRUE(app().connection_form);
    ui_.type_text("nas.example");
    frames(2);
    EXPECT_EQ(form().host, "nas.example");
    EXPECT_TRUE(active_tab(app().left_pane).filter_text.empty());
    EXPECT_TRUE(active_tab(app().right_pane).filter_text.empty());
}

TEST_F(RemoteConnectionDialog, TheProtocolChipsSetTheirDefaultPortWhateverWasTyped) {
    open_form();
    form().port_text = "2222";
    ASSERT_TRUE(click_item(in_dialog_window("WebDAV")));
    EXPECT_EQ(form().port_text, "443");
    EXPECT_EQ(form().protocol, Protocol::WebDav);
    // The http box is part of the WebDAV form and is first drawn in the frame after the chip was
    // clicked.
    frames(1);
    EXPECT_TRUE(find_item(in_dialog_window("insecure http:// (instead of https://)")));
    form().port_text = "8080";
    ASSERT_TRUE(click_item(in_dialog_window("FTP")));
    EXPECT_EQ(form().port_text, "21");
    ASSERT_TRUE(click_item(in_dialog_window("FTP")));  // the current one: nothing changes
    ASSERT_TRUE(click_item(in_dialog_window("SFTP")));
    EXPECT_EQ(form().port_text, "22");
    // Unticking "Save as favorite" hides the password check box.
    ASSERT_TRUE(click_item(in_dialog_window("Save as favorite")));
    frames(1);
    EXPECT_FALSE(find_item(in_dialog_window("Save the password (encrypted with a key readable by this account only)")));
}

// http:// and https:// have their own default ports: ticking or unticking the box moves a port
// that holds the other scheme's default, and leaves any other port alone.
TEST_F(RemoteConnectionDialog, TheWebDavPortFollowsTheSchemeWhileItHoldsTheOtherSchemesDefault) {
    const std::string http_box = "insecure http:// (instead of https://)";
    open_form();
    ASSERT_TRUE(click_item(in_dialog_window("WebDAV")));
    frames(1);
    ASSERT_EQ(form().port_text, "443");
    ASSERT_TRUE(click_item(in_dialog_window(http_box)));
    EXPECT_TRUE(form().insecure_http);
    EXPECT_EQ(form().port_text, "80");
    ASSERT_TRUE(click_item(in_dialog_window(http_box)));
    EXPECT_FALSE(form().insecure_http);
    EXPECT_EQ(form().port_text, "443");
    // 8443 is neither 80 nor 443, so it counts as the user's own choice. The click that follows
    // ticks the box for the second time, which is why http is still on when WebDAV is chosen again
    // below.
    form().port_text = "8443";
    ASSERT_TRUE(click_item(in_dialog_window(http_box)));
    EXPECT_EQ(form().port_text, "8443");
    // Back to WebDAV from another protocol with http:// ticked: the http default.
    ASSERT_TRUE(click_item(in_dialog_window("FTP")));
    ASSERT_TRUE(click_item(in_dialog_window("WebDAV")));
    EXPECT_TRUE(form().insecure_http);
    EXPECT_EQ(form().port_text, "80");
}

TEST_F(RemoteConnectionDialog, ConnectsErrorsStayInTheWindowAndStartNothing) {
    struct Case {
        const char* host;
        const char* port;
        const char* error;
    };
    // Spaces alone count as no host, 65536 is one above the highest TCP port, and a space inside a
    // name makes the host invalid. Only the start of each message is compared.
    const Case cases[] = {{"  ", "22", "Host is required."}, {"nas", "65536", "Invalid port."}, {"my nas", "22", "Invalid host"}};
    open_form();
    for (const Case& c : cases) {
        form().host = c.host;
        form().port_text = c.port;
        ASSERT_TRUE(click_item(in_dialog_window("Connect")));
        ASSERT_TRUE(form().error_text);
        EXPECT_TRUE(form().error_text->starts_with(c.error)) << *form().error_text;
        EXPECT_FALSE(form().connecting);
        // Without a receiver there is no attempt to listen to; the script's empty list at the end
        // confirms that the connector was never called.
        EXPECT_FALSE(form().event_receiver);
        // The field keeps exactly what was typed, spaces included, so the user can correct it.
        EXPECT_EQ(form().host, c.host);
    }
    EXPECT_TRUE(script_->seen.empty());
}

TEST_F(RemoteConnectionDialog, ASuccessOpensTheRemoteTabInTheFormsPaneAndSavesTheFavorite) {
    // Keeps the attempt unfinished so that the form can be edited and the active pane changed
    // while it is connecting.
    script_->hold = true;
    app().active_side = Side::Right;
    connect_to("  nas ");
    EXPECT_TRUE(form().connecting);
    EXPECT_FALSE(form().error_text);
    frames(1);
    EXPECT_FALSE(find_item(in_dialog_window("Connect")));  // "Connecting..." in place of the buttons
    EXPECT_FALSE(find_item(in_dialog_window("Cancel")));
    // Edits made while connecting count for the saved connection, but a host that does not check
    // is saved as the one connected to.
    form().root_path = "/srv";
    form().host = "nas/";
    // The active pane moves away before the result arrives. The tab must still open on the right,
    // the side the form was opened for, and make that side active again.
    app().active_side = Side::Left;
    script_->release();
    ASSERT_TRUE(frames_until([&] { return !app().connection_form; }));
    ASSERT_EQ(script_->seen.size(), 1u);
    EXPECT_EQ(script_->seen[0].host, "nas");
    // The attempt works with the values present at the click on Connect, so the later "/srv" does
    // not reach it; it appears only in the saved favorite.
    EXPECT_EQ(script_->seen[0].root_path, "/");
    EXPECT_TRUE(remote_tab_on(Side::Right));
    EXPECT_FALSE(remote_tab_on(Side::Left));
    EXPECT_EQ(app().active_side, Side::Right);
    finish_listings();
    frames(1);
    // The one entry is the file EmptyServer lists; the server's root has no parent row.
    EXPECT_EQ(active_tab(app().right_pane).entries.size(), 1u);

    ASSERT_EQ(app().config.remote_favorites.size(), 1u);
    const RemoteFavorite& saved = app().config.remote_favorites[0];
    EXPECT_EQ(saved.label, "bob@nas");
    EXPECT_EQ(saved.host, "nas");
    EXPECT_EQ(saved.root_path, "/srv");
    ASSERT_TRUE(saved.password_protected);
    // The stored text must not contain the password, and the next check decrypts it with the key
    // file to show that it can be recovered.
    EXPECT_EQ(saved.password_protected->find(typed_password), std::string::npos);
    EXPECT_EQ(unprotect_password(*saved.password_protected, password_key_path()), typed_password);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "share/Quennel/Quennel/data/password_key"));
    // Reading the file back shows that the favorite was written when the connection succeeded, not
    // merely kept in memory.
    EXPECT_EQ(parse_config_text(read_file(config_file()))->remote_favorites, app().config.remote_favorites);

    // The same server again, typed without the spaces: the one favorite is replaced.
    connect_to("nas");
    ASSERT_TRUE(frames_until([&] { return !app().connection_form; }));
    EXPECT_EQ(app().config.remote_favorites.size(), 1u);
    // The second form starts with the default folder, so "/" in place of "/srv" shows that the
    // entry was overwritten and not just left as it was.
    EXPECT_EQ(app().config.remote_favorites[0].root_path, "/");
}

TEST_F(RemoteConnectionDialog, AFailureShowsTheBackendsTextAndKeepsTheForm) {
    script_->failure = "Connection error: Connection refused (os error 111)";
    connect_to("nas");
    // form() may be called in every frame here because a failed attempt leaves the dialog open.
    ASSERT_TRUE(frames_until([&] { return !form().connecting; }));
    EXPECT_EQ(form().error_text, "Connection error: Connection refused (os error 111)");
    // Both channel ends are dropped with the failure, which leaves the form ready for a new
    // attempt.
    EXPECT_FALSE(form().event_receiver);
    EXPECT_FALSE(form().answer_sender);
    EXPECT_EQ(form().host, "nas");
    EXPECT_EQ(form().password, typed_password);
    // A favorite is saved only after a successful connection, even with its box ticked.
    EXPECT_TRUE(app().config.remote_favorites.empty());
    frames(1);
    EXPECT_TRUE(find_item(in_dialog_window("Connect")));  // another try
}

TEST_F(RemoteConnectionDialog, AChannelThatClosesWithoutAResultEndsTheWait) {
    open_form();
    {
        // Both channels live in this inner block. Its end destroys the event sender without
        // anything having been sent, and that is the closed channel the form has to notice.
        Channel<ConnectEvent> channel = make_channel<ConnectEvent>();
        Channel<HostKeyAnswer> answers = make_channel<HostKeyAnswer>();
        form().event_receiver = std::move(channel.receiver);
        form().answer_sender = std::move(answers.sender);
        form().connecting = true;
        frames(2);
        EXPECT_TRUE(form().connecting);  // a sender is still there
    }
    frames(1);
    // The next frame finds the channel closed and turns it into an error; otherwise the window
    // would say it is connecting for ever.
    EXPECT_FALSE(form().connecting);
    EXPECT_EQ(form().error_text, "Internal connection error.");
    EXPECT_FALSE(form().event_receiver);
    EXPECT_FALSE(form().answer_sender);
}

TEST_F(RemoteConnectionDialog, EventsAreTakenOneAFrame) {
    open_form();
    Channel<ConnectEvent> channel = make_channel<ConnectEvent>();
    Channel<HostKeyAnswer> answers = make_channel<HostKeyAnswer>();
    // Both events are queued before a frame runs. The first frame must take the question only and
    // the second the failure; taking both at once would end the question before it was ever drawn.
    ASSERT_TRUE(channel.sender.send(ConnectEvent{ConnectEvent::HostKey{new_key}}));
    ASSERT_TRUE(channel.sender.send(ConnectEvent{ConnectEvent::Failed{"Unknown server key"}}));
    form().event_receiver = std::move(channel.receiver);
    form().answer_sender = std::move(answers.sender);
    form().connecting = true;
    frames(1);
    ASSERT_TRUE(app().host_key_question);
    EXPECT_TRUE(form().connecting);
    frames(1);
    EXPECT_FALSE(form().connecting);
    EXPECT_EQ(form().error_text, "Unknown server key");
    // The end of the attempt removes its question too, as nobody is left to receive the answer.
    EXPECT_FALSE(app().host_key_question);
}

TEST_F(RemoteConnectionDialog, TheHostKeyQuestionIsAnsweredThroughItsWindow) {
    script_->question = new_key;
    connect_to("nas");
    // The question comes from the attempt's task, so the test draws frames until it has reached
    // the window.
    ASSERT_TRUE(frames_until([&] { return app().host_key_question && app().host_key_question->pending_question; }));
    EXPECT_EQ(app().host_key_question->host, "nas");
    // Accept responds only after a delay. The seconds are turned into frames at 60 a second, with
    // two more to be past the limit.
    frames(static_cast<int>(host_key_accept_delay_seconds * 60.0f) + 2);
    ASSERT_TRUE(click_item(in_window("New host key", "Accept")));
    ASSERT_TRUE(frames_until([&] { return !app().connection_form; }));
    EXPECT_EQ(script_->answers, std::vector<HostKeyAnswer>{HostKeyAnswer::Accept});
    EXPECT_TRUE(remote_tab_on(Side::Left));
}

TEST_F(RemoteConnectionDialog, ClosingTheWindowAbandonsTheAttemptAndRefusesItsQuestion) {
    script_->question = new_key;
    connect_to("nas");
    ASSERT_TRUE(frames_until([&] { return app().host_key_question && app().host_key_question->pending_question; }));
    ASSERT_TRUE(click_item(in_dialog_window("##dialog_close")));
    EXPECT_FALSE(app().connection_form);
    EXPECT_FALSE(app().host_key_question);
    // Closing has to send a refusal: the attempt is waiting inside the prompt and could not finish
    // without an answer.
    ASSERT_TRUE(frames_until([&] { return script_->finished_count() == 1; }));
    // Gives a late result the chance to arrive, so that the checks below would notice a tab or
    // window it opened.
    frames(3);
    EXPECT_EQ(script_->answers, std::vector<HostKeyAnswer>{HostKeyAnswer::Refuse});
    EXPECT_FALSE(remote_tab_on(Side::Left));
    EXPECT_FALSE(window_shown());
}

TEST_F(RemoteConnectionDialog, AReplacedFormDropsTheOldAttemptsSuccess) {
    script_->hold = true;
    connect_to("old");
    // Opening the dialog again replaces the form whose attempt is still held, and with it the
    // receiver of that attempt's events.
    open_form();  // a fresh form in its place
    ASSERT_TRUE(app().connection_form);
    EXPECT_FALSE(form().connecting);
    script_->release();
    // The old attempt does succeed, but its result has no form to go to: no tab opens, no favorite
    // is saved and the new form stays.
    ASSERT_TRUE(frames_until([&] { return script_->finished_count() == 1; }));
    frames(3);
    EXPECT_TRUE(app().connection_form);
    EXPECT_FALSE(remote_tab_on(Side::Left));
    EXPECT_TRUE(app().config.remote_favorites.empty());
}

TEST_F(RemoteConnectionDialog, ThePanesGlobeAimsTheDialogAtThatPane) {
    app().active_side = Side::Left;
    open_form();
    // A mark on the old form: the empty host after the click shows that the globe made a new form
    // instead of only changing the side.
    form().host = "typed";
    ASSERT_TRUE(click_item(in_window("pane_right", "globe/##toolbar_button")));
    ASSERT_TRUE(app().connection_form);
    EXPECT_EQ(form().target_side, Side::Right);
    EXPECT_EQ(form().host, "");
    EXPECT_EQ(app().active_side, Side::Right);
}

TEST_F(RemoteConnectionDialog, ThePaletteOpensTheDialog) {
    press(ImGuiMod_Ctrl | ImGuiKey_K);
    ASSERT_TRUE(app().palette);
    frames(2);
    ui_.type_text("SFTP/WebDAV conn");
    frames(2);
    press(ImGuiKey_Enter);
    EXPECT_FALSE(app().palette);
    EXPECT_TRUE(app().connection_form);
}

// The same dialog with two saved connections: a complete WebDAV one with an encrypted password at
// index 0, and one without a host at index 1. The tests address them by these positions through
// "$$0" and "$$1".
class RemoteConnectionFavorites : public RemoteConnectionDialog {
protected:
    void SetUp() override {
        RemoteFavorite webdav;
        webdav.label = "ann@dav";
        webdav.protocol = Protocol::WebDav;
        webdav.host = "dav";
        // Not a default port of either scheme, so a form that shows 8443 must have taken it from
        // the favorite.
        webdav.port = 8443;
        webdav.username = "ann";
        webdav.root_path = "/files";
        // Encrypting also creates the key file, which the test on file permissions then changes.
        webdav.password_protected = protect_password("dav-pw", password_key_path());
        RemoteFavorite empty_host;
        empty_host.label = "@";
        empty_host.port = 22;
        favorites_ = {webdav, empty_host};
        // Called last, because the base SetUp copies favorites_ into the config and starts the
        // App.
        RemoteConnectionDialog::SetUp();
    }
};

TEST_F(RemoteConnectionFavorites, AFavoriteOfTheWindowFillsTheFormForItsPaneWithoutConnecting) {
    app().active_side = Side::Right;
    open_form();
    // The active side changes after the form has opened; using a favorite must keep the form's own
    // side, not take the active one.
    app().active_side = Side::Left;
    frames(1);
    ASSERT_TRUE(click_item(ItemQuery("$$0/ann@dav##use_favorite")));
    EXPECT_EQ(form().target_side, Side::Right);
    EXPECT_EQ(form().host, "dav");
    EXPECT_EQ(form().port_text, "8443");
    // The password arrives decrypted in the form, but nothing connects until the user clicks
    // Connect.
    EXPECT_EQ(form().password, "dav-pw");
    EXPECT_EQ(form().protocol, Protocol::WebDav);
    EXPECT_FALSE(form().connecting);
    EXPECT_TRUE(script_->seen.empty());
}

TEST_F(RemoteConnectionFavorites, AKeyFileReadableByOthersIsRefusedAndTheDialogSaysWhy) {
    const PathString key = *password_key_path();
    // Mode 0644 lets the group and others read the key, which is enough for it to be refused.
    std::filesystem::permissions(key, std::filesystem::perms(0644));
    const std::string why = password_key_refusal_text(PasswordKeyRefusal::ReadableByOthers, key);
    EXPECT_NE(why.find("chmod 600 " + key), std::string::npos);
    open_form();
    frames(1);
    // Opening the window alone gives no notice; the key is first needed when a favorite with a
    // saved password is used.
    EXPECT_FALSE(find_item(in_dialog_window("##saved_password_notice")));
    ASSERT_TRUE(click_item(ItemQuery("$$0/ann@dav##use_favorite")));
    // Only the password is missing: a refused key leaves it empty instead of stopping the favorite
    // from being used.
    EXPECT_EQ(form().password, "");
    frames(1);
    std::optional<RecordedItem> notice = find_item(in_dialog_window("##saved_password_notice"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->label, why);

    // From the sidebar: the attempt goes without the password, and the refusal stays said beside
    // the server's answer.
    script_->hold = true;
    script_->failure = "Authentication refused";
    ASSERT_TRUE(click_item(in_window("sidebar", "$$0/##remote_favorite")));
    ASSERT_TRUE(form().connecting);
    script_->release();
    ASSERT_TRUE(frames_until([&] { return !form().connecting; }));
    ASSERT_EQ(script_->seen.size(), 1u);
    EXPECT_EQ(script_->seen[0].password, "");
    // The server's error and the notice about the key are separate texts, so neither replaces the
    // other.
    EXPECT_EQ(form().error_text, "Authentication refused");
    frames(1);
    notice = find_item(in_dialog_window("##saved_password_notice"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->label, why);
    // The key file is left as it is: refused, not mended behind the user's back.
    EXPECT_EQ(std::filesystem::status(key).permissions(), std::filesystem::perms(0644));
}

TEST_F(RemoteConnectionFavorites, ItsXRemovesTheFavoriteAndSavesAtOnce) {
    open_form();
    frames(1);
    ASSERT_TRUE(click_item(ItemQuery("$$0/##remove_favorite")));
    ASSERT_EQ(app().config.remote_favorites.size(), 1u);
    EXPECT_EQ(app().config.remote_favorites[0].label, "@");
    // The file already holds one favorite while the dialog is still open, so the removal does not
    // wait for the window to close.
    EXPECT_EQ(parse_config_text(read_file(config_file()))->remote_favorites.size(), 1u);
    EXPECT_TRUE(app().connection_form);
}

TEST_F(RemoteConnectionFavorites, ASidebarFavoriteOpensTheDialogAlreadyConnecting) {
    // Holds the attempt so that the connecting state and the filled-in password can be seen before
    // success closes the dialog.
    script_->hold = true;
    ASSERT_TRUE(click_item(in_window("sidebar", "$$0/##remote_favorite")));
    ASSERT_TRUE(app().connection_form);
    EXPECT_TRUE(form().connecting);
    EXPECT_EQ(form().password, "dav-pw");
    script_->release();
    ASSERT_TRUE(frames_until([&] { return !app().connection_form; }));
    ASSERT_EQ(script_->seen.size(), 1u);
    EXPECT_EQ(script_->seen[0].password, "dav-pw");
    // The favorite's own port reaches the connector, not the default of its protocol.
    EXPECT_EQ(script_->seen[0].port, 8443);

    // One whose host is empty stays open with the dialog's own message.
    ASSERT_TRUE(click_item(in_window("sidebar", "$$1/##remote_favorite")));
    ASSERT_TRUE(app().connection_form);
    // The host check runs for sidebar favorites as well, so this one stops before an attempt
    // starts.
    EXPECT_FALSE(form().connecting);
    EXPECT_EQ(form().error_text, "Host is required.");
}

}  // namespace
}  // namespace quennel::test
