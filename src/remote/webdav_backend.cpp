// Index of this file:
// [SECTION] Status texts and URLs
// [SECTION] One request
// [SECTION] Connecting
// [SECTION] Operations
// [SECTION] Transfers
#include "remote/webdav_backend.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/core_texts.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "remote/leftover_temporaries.h"
#include "remote/remote_texts.h"
#include "remote/webdav_propfind.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Status texts and URLs
//-----------------------------------------------------------------------------

std::string http_status_text(long code) {
    std::string_view reason = "<unknown status code>";
    switch (code) {
        case 100: reason = "Continue"; break;
        case 101: reason = "Switching Protocols"; break;
        case 102: reason = "Processing"; break;
        case 103: reason = "Early Hints"; break;
        case 300: reason = "Multiple Choices"; break;
        case 301: reason = "Moved Permanently"; break;
        case 302: reason = "Found"; break;
        case 303: reason = "See Other"; break;
        case 304: reason = "Not Modified"; break;
        case 305: reason = "Use Proxy"; break;
        case 307: reason = "Temporary Redirect"; break;
        case 308: reason = "Permanent Redirect"; break;
        case 400: reason = "Bad Request"; break;
        case 401: reason = "Unauthorized"; break;
        case 402: reason = "Payment Required"; break;
        case 403: reason = "Forbidden"; break;
        case 404: reason = "Not Found"; break;
        case 405: reason = "Method Not Allowed"; break;
        case 406: reason = "Not Acceptable"; break;
        case 407: reason = "Proxy Authentication Required"; break;
        case 408: reason = "Request Timeout"; break;
        case 409: reason = "Conflict"; break;
        case 410: reason = "Gone"; break;
        case 411: reason = "Length Required"; break;
        case 412: reason = "Precondition Failed"; break;
        case 413: reason = "Payload Too Large"; break;
        case 414: reason = "URI Too Long"; break;
        case 415: reason = "Unsupported Media Type"; break;
        case 416: reason = "Range Not Satisfiable"; break;
        case 417: reason = "Expectation Failed"; break;
        case 418: reason = "I'm a teapot"; break;
        case 421: reason = "Misdirected Request"; break;
        case 422: reason = "Unprocessable Entity"; break;
        case 423: reason = "Locked"; break;
        case 424: reason = "Failed Dependency"; break;
        case 425: reason = "Too Early"; break;
        case 426: reason = "Upgrade Required"; break;
        case 428: reason = "Precondition Required"; break;
        case 429: reason = "Too Many Requests"; break;
        case 431: reason = "Request Header Fields Too Large"; break;
        case 451: reason = "Unavailable For Legal Reasons"; break;
        case 500: reason = "Internal Server Error"; break;
        case 501: reason = "Not Implemented"; break;
        case 502: reason = "Bad Gateway"; break;
        case 503: reason = "Service Unavailable"; break;
        case 504: reason = "Gateway Timeout"; break;
        case 505: reason = "HTTP Version Not Supported"; break;
        case 506: reason = "Variant Also Negotiates"; break;
        case 507: reason = "Insufficient Storage"; break;
        case 508: reason = "Loop Detected"; break;
        case 510: reason = "Not Extended"; break;
        case 511: reason = "Network Authentication Required"; break;
        default: break;
    }
    return fill(remote_texts::http_status, {std::to_string(code), reason});
}

std::string webdav_url_for_path(std::string_view base_url, std::string_view remote_path) {
    std::string url(base_url);
    if (remote_path.empty()) return url;
    if (remote_path.front() != '/') url += '/';
    std::size_t pos = 0;
    for (;;) {
        const std::size_t slash = remote_path.find('/', pos);
        url += percent_encode(remote_path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos), "");
        if (slash == std::string_view::npos) break;
        url += '/';
        pos = slash + 1;
    }
    return url;
}

std::string webdav_url_for_path(const WebDavBackend& backend, std::string_view remote_path) {
    return webdav_url_for_path(backend.base_url(), remote_path);
}

namespace {

// A host name, an IPv4 address or an IPv6 address in brackets: nothing that could end the URL's
// authority early (a "/", "@", "?", "#", a space, a bare ":").
bool is_valid_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        for (char c : host.substr(1, host.size() - 2)) {
            const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.' || c == '%';
            if (!ok) return false;
        }
        return true;
    }
    for (char c : host) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_' ||
                        static_cast<unsigned char>(c) >= 0x80;
        if (!ok) return false;
    }
    return true;
}

// The remote path as the server sees it: from its root.
std::string server_path(std::string_view remote_path) {
    if (!remote_path.empty() && remote_path.front() == '/') return std::string(remote_path);
    std::string path(1, '/');
    path += remote_path;
    return path;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] One request
//-----------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// What one request sends and where its answer goes, and what happened on the way.
struct WebDavBackend::Request {
    enum class Sink : std::uint8_t { Discard, Memory, File };

    CURL* curl = nullptr;
    std::string method;
    std::string url;
    std::vector<std::string> headers;
    std::string_view body;             // a small body sent as it is
    TransferReader* upload = nullptr;  // or a body read through the transfer reader
    curl_off_t upload_size = 0;
    Sink sink = Sink::Discard;
    std::string memory;
    std::size_t memory_limit = 0;
    const LocalPath* file_path = nullptr;
    UniqueFd file;
    const LocalDownloadFile* given_file = nullptr;  // or a file the caller made
    ProgressCounter* progress = nullptr;
    OperationControl* control = nullptr;       // none: a request no cancel stops
    std::atomic<bool>* interrupted = nullptr;  // the backend's interrupt(), taken by this request
    std::chrono::milliseconds timeout{};

    // What happened.
    bool canceled = false;
    bool was_interrupted = false;
    bool refused_status = false;  // the answer's body was not wanted: its status is the error
    std::size_t refused_bytes = 0;
    bool too_large = false;
    bool timed_out = false;
    bool got_headers = false;
    int file_error = 0;
    std::string read_error;
    Clock::time_point last_activity = Clock::now();
    curl_off_t last_down = 0, last_up = 0;

    bool status_is_success() const {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return status >= 200 && status <= 299;
    }

    bool make_file() {
        if (file.valid() || given_file) return true;
        file.reset(::open(file_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!file.valid()) file_error = errno;
        return file.valid();
    }
};

namespace {

using Request = WebDavBackend::Request;

std::size_t on_header(char*, std::size_t size, std::size_t count, void* data) {
    auto* r = static_cast<Request*>(data);
    r->got_headers = true;
    r->last_activity = Clock::now();
    return size * count;
}

std::size_t on_body(char* bytes, std::size_t size, std::size_t count, void* data) {
    auto* r = static_cast<Request*>(data);
    const std::size_t n = size * count;
    r->last_activity = Clock::now();
    if (r->sink == Request::Sink::Discard) return n;
    if (!r->status_is_success()) {
        // A refusal's body is read and dropped, so that the connection stays open for the next
        // request (a stat of a free name is a 404); a long one ends the connection.
        r->refused_status = true;
        r->refused_bytes += n;
        return r->refused_bytes <= 64 * 1024 ? n : 0;
    }
    if (r->sink == Request::Sink::Memory) {
        if (r->memory.size() + n > r->memory_limit) {
            r->too_large = true;
            return 0;
        }
        r->memory.append(bytes, n);
        return n;
    }
    // A download: the cancel check (a pause waits here) before each piece.
    if (r->control && r->control->stop_here()) {
        r->canceled = true;
        return 0;
    }
    r->last_activity = Clock::now();  // time paused is not time without answer
    if (!r->make_file()) return 0;
    if (r->progress) r->progress->add(n);
    if (const int error = write_all(r->given_file ? r->given_file->fd : r->file.get(), std::string_view(bytes, n)); error != 0) {
        r->file_error = error;
        return 0;
    }
    if (r->given_file && r->given_file->grew) r->given_file->grew();
    return n;
}

std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* r = static_cast<Request*>(data);
    Result<std::size_t> n = r->upload->read(buffer, size * count);
    r->last_activity = Clock::now();
    if (!n) {
        if (r->upload->canceled()) {
            r->canceled = true;
        } else {
            r->read_error = n.error();
        }
        return CURL_READFUNC_ABORT;
    }
    return *n;
}

int on_progress(void* data, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* r = static_cast<Request*>(data);
    // A transfer is canceled also while the server sends nothing (this is called at least once a
    // second); a pause waits here.
    if (r->control && r->control->stop_here()) {
        r->canceled = true;
        if (r->interrupted) r->interrupted->store(false);  // the cancel's own interrupt, taken by this request
        return 1;
    }
    if (r->interrupted && r->interrupted->exchange(false)) {
        r->was_interrupted = true;
        return 1;
    }
    const Clock::time_point now = Clock::now();
    if (down != r->last_down || up != r->last_up) {
        r->last_down = down;
        r->last_up = up;
        r->last_activity = now;
    }
    if (now - r->last_activity > r->timeout) {
        r->timed_out = true;
        return 1;
    }
    return 0;
}

}  // namespace

namespace {

struct Outcome {
    bool ok = false;
    bool canceled = false;
    long status = 0;  // the answer's HTTP status, 0 without one
    std::string error;
};

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
};

// Sets the request's options on its handle; `headers` and `error_buffer` must live until it ends.
void prepare(Request& r, HeaderList& headers, char* error_buffer, const std::string& username, const std::string& password, bool https) {
    CURL* curl = r.curl;
    curl_easy_reset(curl);
    headers.list = curl_slist_append(headers.list, "Accept: */*");
    headers.list = curl_slist_append(headers.list, "Expect:");
    for (const std::string& h : r.headers) headers.list = curl_slist_append(headers.list, h.c_str());

    curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Never from https down to http; the credentials stay with the first host, port and scheme.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl, CURLOPT_USERNAME, username.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &r);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    if (r.upload) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_upload);
        curl_easy_setopt(curl, CURLOPT_READDATA, &r);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, r.upload_size);
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
    } else if (!r.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    }
    if (r.method != "GET" && r.method != "PUT") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    r.last_activity = Clock::now();
}

// What an ended request gives, from curl's code and what the callbacks saw.
Outcome outcome_of(Request& r, CURLcode code, const char* error_buffer, bool https) {
    CURL* curl = r.curl;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    long redirects = 0;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
    // Nothing of the request's own buffers stays with the handle.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);

    Outcome out;
    out.status = status;
    if (r.canceled) {
        out.canceled = true;
        return out;
    }
    if (code == CURLE_OK) {
        if (status >= 200 && status <= 299) {
            out.ok = true;
        } else {
            out.error = http_status_text(status);
        }
        return out;
    }
    const std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    const std::string timed_out = fill(remote_texts::http_timed_out, {std::to_string(r.timeout.count() / 1000)});
    if (r.was_interrupted) {
        out.error = std::string(tr(core_texts::operation_canceled));
    } else if (r.refused_status) {
        out.error = http_status_text(status);
    } else if (r.too_large) {
        out.error = fill(tr(remote_texts::listing_too_large), {std::to_string(r.memory_limit >> 20)});
    } else if (r.file_error != 0) {
        out.error = os_error_text(r.file_error);
    } else if (!r.read_error.empty()) {
        out.error = fill(remote_texts::http_body_error, {r.url, r.read_error});
    } else if (r.timed_out) {
        out.error = fill(r.got_headers ? remote_texts::http_body_error : remote_texts::http_send_error, {r.url, timed_out});
    } else if (code == CURLE_URL_MALFORMAT) {
        out.error = fill(remote_texts::http_builder_error, {r.url, detail});
    } else if (code == CURLE_TOO_MANY_REDIRECTS) {
        out.error = fill(remote_texts::http_redirect_error, {r.url, detail});
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL && (redirects > 0 || (status >= 300 && status <= 399))) {
        out.error = fill(remote_texts::http_redirect_error, {r.url, https ? std::string(remote_texts::http_redirect_to_http) : detail});
    } else {
        out.error = fill(r.got_headers ? remote_texts::http_body_error : remote_texts::http_send_error, {r.url, detail});
    }
    return out;
}

Outcome perform(Request& r, const std::string& username, const std::string& password, bool https) {
    char error_buffer[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    prepare(r, headers, error_buffer, username, password, https);
    const CURLcode code = curl_easy_perform(r.curl);
    return outcome_of(r, code, error_buffer, https);
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Connecting
//-----------------------------------------------------------------------------

WebDavBackend::WebDavBackend(const ConnectionParams& params, const WebDavOptions& options)
    : params_(params),
      host_(params.host),
      username_(params.username),
      password_(params.password),
      https_(!params.insecure_http),
      options_(options) {
    base_url_ = std::string(https_ ? "https" : "http") + "://" + params.host + ":" + std::to_string(params.port);
}

WebDavBackend::~WebDavBackend() {
    if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(curl_));
    if (write_multi_ != nullptr) curl_multi_cleanup(static_cast<CURLM*>(write_multi_));
    if (write_curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(write_curl_));
}

Result<std::unique_ptr<WebDavBackend>> webdav_connect(const ConnectionParams& params, const WebDavOptions& options, const CancelToken& stop) {
    global_init();
    std::unique_ptr<WebDavBackend> backend(new WebDavBackend(params, options));
    if (!is_valid_host(params.host)) {
        return make_error(fill(remote_texts::http_builder_error, {backend->base_url_, remote_texts::http_bad_host}));
    }
    backend->curl_ = curl_easy_init();
    if (backend->curl_ == nullptr) return make_error(fill(remote_texts::http_builder_error, {backend->base_url_, "curl_easy_init"}));
    const InterruptOnCancel interrupt(stop, *backend);
    Result<std::vector<RemoteEntry>> listed = backend->list_dir(params.root_path);
    if (stop.stop_requested()) return make_error(os_error_text(ECANCELED));
    if (!listed) return make_error(listed.error());
    return backend;
}

//-----------------------------------------------------------------------------
// [SECTION] Operations
//-----------------------------------------------------------------------------

namespace {

// The URL of a folder: a collection's, with its final "/" (a server may refuse it without).
std::string collection_url(std::string url) {
    if (url.empty() || url.back() != '/') url += '/';
    return url;
}

}  // namespace

std::vector<std::string> WebDavBackend::take_refused_names() { return std::exchange(refused_, {}); }

Result<std::string> WebDavBackend::propfind(std::string_view path, std::string_view depth, long* status) {
    Request r;
    r.curl = static_cast<CURL*>(curl_);
    r.method = "PROPFIND";
    // A listing is of a folder: its URL with the final "/".
    r.url = depth == "1" ? collection_url(webdav_url_for_path(base_url_, path)) : webdav_url_for_path(base_url_, path);
    r.headers = {"Depth: " + std::string(depth), "Content-Type: application/xml"};
    r.body = propfind_request_body;
    r.sink = Request::Sink::Memory;
    r.memory_limit = options_.max_multistatus_bytes;
    r.timeout = options_.timeout;
    r.interrupted = &interrupted_;
    Outcome out = perform(r, username_, password_, https_);
    long connects = 0;
    curl_easy_getinfo(r.curl, CURLINFO_NUM_CONNECTS, &connects);
    connected_again_ = connects > 0;
    if (status != nullptr) *status = out.status;
    if (!out.ok) return make_error(out.error);
    // Invalid UTF-8 is read as U+FFFD, whatever charset the answer names.
    return is_valid_utf8(r.memory) ? std::move(r.memory) : utf8_lossy(r.memory);
}

Result<RemoteEntry> WebDavBackend::stat(std::string_view remote_path) {
    const std::string path = server_path(remote_path);
    long status = 0;
    Result<std::string> text = propfind(path, "0", &status);
    if (!text) {
        if (status == 404) return make_error(std::string(tr(remote_texts::item_not_found)));
        return make_error(text.error());
    }
    Result<std::optional<RemoteEntry>> item = parse_propfind_item(*text, path, base_url_);
    if (!item) return make_error(item.error());
    // An answer that does not name the item says nothing of it.
    if (!*item) return make_error(std::string(tr(remote_texts::item_not_found)));
    return std::move(**item);
}

Result<std::vector<RemoteEntry>> WebDavBackend::list_dir(std::string_view remote_path) {
    refused_.clear();
    const std::string path = server_path(remote_path);
    Result<std::string> text = propfind(path, "1", nullptr);
    if (!text) return make_error(text.error());
    Result<SafeListing> parsed = parse_propfind_multistatus(*text, path, base_url_);
    if (!parsed) return make_error(parsed.error());
    refused_ = std::move(parsed->dropped);
    if (connected_again_ && !removing_leftovers_) {
        removing_leftovers_ = true;
        std::vector<std::string> refused = std::exchange(refused_, {});
        const std::vector<std::string> removed = remove_leftover_temporaries(*this, params_);
        refused_ = std::move(refused);
        removing_leftovers_ = false;
        // What was removed leaves the listing.
        std::erase_if(parsed->entries, [&](const RemoteEntry& entry) {
            return std::find(removed.begin(), removed.end(), join_remote_child(remote_path, entry.name)) != removed.end();
        });
    }
    return std::move(parsed->entries);
}

Status WebDavBackend::simple(std::string_view method, std::string url, std::vector<std::string> headers, long* status) {
    Request r;
    r.curl = static_cast<CURL*>(curl_);
    r.method = std::string(method);
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.timeout = options_.timeout;
    r.interrupted = &interrupted_;
    Outcome out = perform(r, username_, password_, https_);
    if (status != nullptr) *status = out.status;
    if (!out.ok) return make_error(out.error);
    return {};
}

Status WebDavBackend::make_dir(std::string_view remote_path) {
    return simple("MKCOL", collection_url(webdav_url_for_path(base_url_, server_path(remote_path))), {});
}
Status WebDavBackend::remove_file(std::string_view remote_path) {
    return simple("DELETE", webdav_url_for_path(base_url_, server_path(remote_path)), {});
}
Status WebDavBackend::remove_dir(std::string_view remote_path) {
    return simple("DELETE", collection_url(webdav_url_for_path(base_url_, server_path(remote_path))), {});
}

namespace {

// A MOVE that never replaces: the server refuses (412) when the new name exists.
std::vector<std::string> move_headers(const std::string& to) { return {"Destination: " + to, "Overwrite: F"}; }

}  // namespace

Status WebDavBackend::rename(std::string_view from_remote_path, std::string_view to_remote_path) {
    const std::string from = webdav_url_for_path(base_url_, server_path(from_remote_path));
    const std::string to = webdav_url_for_path(base_url_, server_path(to_remote_path));
    long status = 0;
    Status moved = simple("MOVE", from, move_headers(to), &status);
    // An item of unknown kind goes as a file (every upload's temporary): it is asked about only
    // when its URL without the final "/" was refused as a conflict or a bad request.
    if (moved || (status != 400 && status != 409)) return moved;
    Result<RemoteEntry> item = stat(from_remote_path);
    if (!item || !item->is_dir) return moved;
    return rename_dir(from_remote_path, to_remote_path);
}

Status WebDavBackend::rename_dir(std::string_view from_remote_path, std::string_view to_remote_path) {
    const std::string from = collection_url(webdav_url_for_path(base_url_, server_path(from_remote_path)));
    return simple("MOVE", from, move_headers(collection_url(webdav_url_for_path(base_url_, server_path(to_remote_path)))));
}

//-----------------------------------------------------------------------------
// [SECTION] Transfers
//-----------------------------------------------------------------------------

TransferResult WebDavBackend::get_file(std::string_view remote_path, Request& r, ProgressCounter& progress, const TaskContext& task) {
    r.curl = static_cast<CURL*>(curl_);
    r.method = "GET";
    r.url = webdav_url_for_path(base_url_, server_path(remote_path));
    r.sink = Request::Sink::File;
    r.progress = &progress;
    r.control = &task.control();
    r.timeout = options_.timeout;
    r.interrupted = &interrupted_;
    Outcome out = perform(r, username_, password_, https_);
    if (out.canceled) return TransferResult::canceled();
    if (!out.ok) return TransferResult::failed(out.error);
    return TransferResult::completed();
}

TransferResult WebDavBackend::download(std::string_view remote_path, const LocalPath& local_path, ProgressCounter& progress,
                                       const TaskContext& task) {
    Request r;
    r.file_path = &local_path;
    const TransferResult got = get_file(remote_path, r, progress, task);
    if (got.outcome != TransferOutcome::Completed) return got;
    // The local file is made once the server has answered, also for an empty file.
    if (!r.make_file()) return TransferResult::failed(os_error_text(r.file_error));
    if (r.file.close() != 0) return TransferResult::failed(os_error_text(errno));
    return got;
}

TransferResult WebDavBackend::download_into(std::string_view remote_path, const LocalDownloadFile& file, ProgressCounter& progress,
                                            const TaskContext& task) {
    Request r;
    r.given_file = &file;
    return get_file(remote_path, r, progress, task);
}

TransferResult WebDavBackend::upload_file(const LocalPath& local_path, std::string_view remote_path, ProgressCounter& progress,
                                          const TaskContext& task, UploadCreate) {
    struct stat info {};
    Result<std::unique_ptr<TransferReader::Source>> source = open_local_source(local_path);
    if (!source) return TransferResult::failed(source.error());
    if (::stat(local_path.c_str(), &info) != 0) return TransferResult::failed(os_error_text(errno));
    TransferReader reader(progress, task.control(), std::move(*source));

    Request r;
    r.curl = static_cast<CURL*>(curl_);
    r.method = "PUT";
    r.url = webdav_url_for_path(base_url_, server_path(remote_path));
    r.upload = &reader;
    r.upload_size = static_cast<curl_off_t>(info.st_size);
    r.timeout = options_.timeout;
    r.interrupted = &interrupted_;
    r.control = &task.control();
    Outcome out = perform(r, username_, password_, https_);
    if (out.canceled || reader.canceled()) return TransferResult::canceled();
    if (!out.ok) return TransferResult::failed(out.error);
    return TransferResult::completed();
}

// A file read by ranges: each read that finds nothing left asks the server for the next range. The
// first is of the size asked (64 KiB at least); each next one is twice the last, up to 4 MiB, or the
// size asked when larger (8 MiB at most): a long read is a few requests, a short one takes about what
// it asks.
class WebDavRangeReader final : public RemoteReader {
public:
    WebDavRangeReader(WebDavBackend& backend, std::string_view remote_path) : backend_(backend), path_(remote_path) {}

    Result<std::size_t> read(char* buffer, std::size_t size) override {
        if (whole_) return whole_->read(buffer, size);
        if (used_ == buffer_.size()) {
            if (at_end_ || size == 0) return std::size_t{0};
            range_ = std::clamp<std::size_t>(std::max(size, std::min<std::size_t>(range_ * 2, 4 << 20)), 64 * 1024, 8 << 20);
            if (Status fetched = fetch(range_); !fetched) return make_error(fetched.error());
            if (whole_) return whole_->read(buffer, size);
            if (used_ == buffer_.size()) return std::size_t{0};
        }
        const std::size_t n = std::min(size, buffer_.size() - used_);
        std::copy_n(buffer_.data() + used_, n, buffer);
        used_ += n;
        return n;
    }

private:
    Status fetch(std::size_t length) {
        WebDavBackend::Request r;
        r.curl = static_cast<CURL*>(backend_.curl_);
        r.method = "GET";
        r.url = webdav_url_for_path(backend_.base_url_, server_path(path_));
        r.headers = {"Range: bytes=" + std::to_string(offset_) + "-" + std::to_string(offset_ + length - 1)};
        r.sink = WebDavBackend::Request::Sink::Memory;
        r.memory_limit = length;
        r.memory.reserve(length);
        r.timeout = backend_.options_.timeout;
        r.interrupted = &backend_.interrupted_;
        Outcome out = perform(r, backend_.username_, backend_.password_, backend_.https_);
        if (out.status == 416) {  // nothing from this offset on: the end of the file
            at_end_ = true;
            buffer_.clear();
            used_ = 0;
            return {};
        }
        if (out.status == 200 && offset_ == 0) {
            // The server sends the whole file whatever the range: it is read as the default does.
            Result<std::unique_ptr<RemoteReader>> whole = backend_.RemoteFileSystem::open_read(path_);
            if (!whole) return make_error(whole.error());
            whole_ = std::move(*whole);
            return {};
        }
        if (!out.ok) return make_error(out.error);
        if (out.status != 206) return make_error(http_status_text(out.status));
        buffer_ = std::move(r.memory);
        used_ = 0;
        offset_ += buffer_.size();
        if (buffer_.size() < length) at_end_ = true;
        return {};
    }

    WebDavBackend& backend_;
    std::string path_;
    std::uint64_t offset_ = 0;
    std::string buffer_;
    std::size_t used_ = 0;
    std::size_t range_ = 0;  // of the last request
    bool at_end_ = false;
    std::unique_ptr<RemoteReader> whole_;
};

Result<std::unique_ptr<RemoteReader>> WebDavBackend::open_read(std::string_view remote_path) {
    return std::unique_ptr<RemoteReader>(std::make_unique<WebDavRangeReader>(*this, remote_path));
}

// One PUT whose body (chunked, its size unknown) curl takes as the caller writes. The request runs on
// the caller's thread through a multi handle of its own: write() drives it until curl has taken the
// bytes, so that at most one write and curl's upload buffer are held between the caller and the
// server; finish() ends the body and waits for the server's answer. interrupt() wakes the wait.
// Dropped before finish(), the connection is closed (nothing is sent); what the server kept of the
// body is the caller's to remove, after end_short().
class WebDavWriteStream final : public RemoteWriter {
public:
    WebDavWriteStream(WebDavBackend& backend, std::string_view remote_path) : backend_(backend) {
        r_.method = "PUT";
        r_.url = webdav_url_for_path(backend.base_url_, server_path(remote_path));
        r_.timeout = backend.options_.timeout;
        r_.interrupted = &backend.interrupted_;
    }
    ~WebDavWriteStream() override {
        backend_.watch_stream(nullptr);
        if (added_) curl_multi_remove_handle(multi_, r_.curl);
        if (borrowed_) {
            backend_.write_handles_lent_ = false;
            return;
        }
        if (multi_ != nullptr) curl_multi_cleanup(multi_);
        if (r_.curl != nullptr) curl_easy_cleanup(r_.curl);
    }
    WebDavWriteStream(const WebDavWriteStream&) = delete;
    WebDavWriteStream& operator=(const WebDavWriteStream&) = delete;

    // Sends the request's head; fails when the server cannot be reached.
    Status start() {
        // The backend's write handles keep their connection from one stream to the next; a second
        // stream open at the same time makes handles of its own.
        if (!backend_.write_handles_lent_) {
            if (backend_.write_curl_ == nullptr) backend_.write_curl_ = curl_easy_init();
            if (backend_.write_multi_ == nullptr) backend_.write_multi_ = curl_multi_init();
            r_.curl = static_cast<CURL*>(backend_.write_curl_);
            multi_ = static_cast<CURLM*>(backend_.write_multi_);
            borrowed_ = backend_.write_handles_lent_ = true;
        } else {
            r_.curl = curl_easy_init();
            multi_ = curl_multi_init();
        }
        if (r_.curl == nullptr || multi_ == nullptr) return make_error(fill(remote_texts::http_builder_error, {r_.url, "curl_easy_init"}));
        prepare(r_, headers_, error_buffer_, backend_.username_, backend_.password_, backend_.https_);
        curl_easy_setopt(r_.curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(r_.curl, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(r_.curl, CURLOPT_READDATA, this);
        curl_easy_setopt(r_.curl, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
        if (curl_multi_add_handle(multi_, r_.curl) != CURLM_OK)
            return make_error(fill(remote_texts::http_builder_error, {r_.url, "curl_multi_add_handle"}));
        added_ = true;
        backend_.watch_stream(multi_);
        return drive([this] { return asked_; });
    }

    Status write(std::string_view bytes) override {
        if (ended_) return ended_result();
        if (bytes.empty()) return {};
        pending_ = bytes;
        return drive([this] { return pending_.empty(); });
    }

    Status finish() override {
        body_ended_ = true;
        pending_ = {};
        if (Status driven = drive([] { return false; }); !driven) return driven;
        return ended_result();
    }

    // The body ended where it is and the answer awaited: a request only dropped could still be
    // writing the file on the server after a removal found nothing.
    void end_short() override { (void)finish(); }

private:
    static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* data) {
        auto* self = static_cast<WebDavWriteStream*>(data);
        self->asked_ = true;
        self->r_.last_activity = Clock::now();
        if (self->pending_.empty()) {
            if (self->body_ended_) return 0;
            self->paused_ = true;
            return CURL_READFUNC_PAUSE;
        }
        const std::size_t n = std::min(size * count, self->pending_.size());
        std::copy_n(self->pending_.data(), n, buffer);
        self->pending_.remove_prefix(n);
        return n;
    }

    Status ended_result() {
        if (!ended_) return {};
        if (!outcome_.ok) return make_error(outcome_.error);
        return {};
    }

    // Runs the request until `enough` holds or it ends: {} then, unless it failed.
    template <class Enough>
    Status drive(Enough enough) {
        if (ended_) return ended_result();
        if (paused_) {
            paused_ = false;
            curl_easy_pause(r_.curl, CURLPAUSE_CONT);
        }
        r_.last_activity = Clock::now();  // time between the caller's writes is not time without answer
        for (;;) {
            if (r_.interrupted->exchange(false)) {
                r_.was_interrupted = true;
                end(CURLE_ABORTED_BY_CALLBACK);
                return ended_result();
            }
            int running = 0;
            if (const CURLMcode code = curl_multi_perform(multi_, &running); code != CURLM_OK) {
                end(CURLE_ABORTED_BY_CALLBACK);
                outcome_.error = fill(remote_texts::http_send_error, {r_.url, curl_multi_strerror(code)});
                return ended_result();
            }
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == r_.curl) end(message->data.result);
            }
            if (ended_) return ended_result();
            if (enough()) return {};
            curl_multi_poll(multi_, nullptr, 0, 250, nullptr);
        }
    }

    void end(CURLcode code) {
        ended_ = true;
        outcome_ = outcome_of(r_, code, error_buffer_, backend_.https_);
    }

    WebDavBackend& backend_;
    WebDavBackend::Request r_;
    HeaderList headers_;
    char error_buffer_[CURL_ERROR_SIZE] = {};
    CURLM* multi_ = nullptr;
    bool borrowed_ = false;     // the backend's write handles
    bool added_ = false;        // the easy handle is in the multi handle
    std::string_view pending_;  // of the write under way, not yet taken by curl
    bool asked_ = false;        // curl has asked for body bytes once
    bool paused_ = false;       // the body waits for the next write
    bool body_ended_ = false;
    bool ended_ = false;
    Outcome outcome_;
};

Result<std::unique_ptr<RemoteWriter>> WebDavBackend::open_write(std::string_view remote_path, UploadCreate) {
    auto stream = std::make_unique<WebDavWriteStream>(*this, remote_path);
    if (Status started = stream->start(); !started) return make_error(started.error());
    return std::unique_ptr<RemoteWriter>(std::move(stream));
}

void WebDavBackend::watch_stream(void* multi) {
    const std::lock_guard lock(stream_mutex_);
    stream_multi_ = multi;
}

void WebDavBackend::interrupt() {
    interrupted_ = true;
    const std::lock_guard lock(stream_mutex_);
    if (stream_multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(stream_multi_));
}

}  // namespace quennel
