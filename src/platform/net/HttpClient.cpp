/*
 * Runs HTTP requests on one curl multi handle, driven by repeated calls to Poll. Start gives a
 * request an easy handle and configures its first hop; Poll lets curl move data, which reaches the
 * request through the header and body callbacks, then handles finished transfers. A redirect
 * reconfigures the same handle for the next hop, so one request may take several transfers. Errors
 * found inside a callback are only recorded there and become the request's result once curl has
 * returned, because a handle cannot leave the multi from within a callback. Detach is the common
 * end of each started request.
 */
#include "platform/net/HttpClient.h"

#include "platform/core/Log.h"
#include "platform/net/HttpUrl.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace ob {
namespace {

// Large enough that a loopback or LAN download is not held back by one read per socket per pass,
// small enough for a handful of concurrent transfers.
constexpr long ReceiveBufferBytes = 256 * 1024;

// Counts from an arbitrary starting point, so only differences between two readings mean anything.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<HttpClient>& InstanceSlot() {
    static std::unique_ptr<HttpClient> instance;
    return instance;
}

// curl's global setup is shared by the whole process, while Reset can create several clients one
// after another; the once flag keeps it to a single call.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* AsEasy(void* easy) { return static_cast<CURL*>(easy); }

// Groups curl's many codes into the few errors callers tell apart; a code not listed here becomes
// the general Transfer error.
HttpError ErrorFromCurl(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_FAILED_INIT:
    case CURLE_NOT_BUILT_IN:
        return HttpError::CouldNotStart;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError::CouldNotResolve;
    case CURLE_COULDNT_CONNECT:
        return HttpError::CouldNotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
        return HttpError::Tls;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError::TooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpError::SizeLimit;
    case CURLE_WRITE_ERROR:
        return HttpError::WriteError;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpError::Aborted;
    default:
        return HttpError::Transfer;
    }
}

const char* MethodName(HttpMethod method) {
    switch (method) {
    case HttpMethod::Get:
        return "GET";
    case HttpMethod::Head:
        return "HEAD";
    case HttpMethod::Post:
        return "POST";
    }
    return "?";
}

bool IsRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Also strips the CR LF that ends a raw header line, which is how OnHeaderLine recognises the
// blank line after the headers.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The whole text must be one non-negative number: "120" gives 120, while "", "12x", "-5" and a
// value too large for 64 bits give -1.
std::int64_t ParseLength(std::string_view text) {
    text = Trim(text);
    std::int64_t value = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) {
        return -1;
    }
    return value;
}

// Length of the part a "Content-Range: bytes first-last/total" header describes, or -1.
std::int64_t ContentRangeLength(std::string_view value) {
    value = Trim(value);
    constexpr std::string_view unit = "bytes ";
    if (value.substr(0, unit.size()) != unit) {
        return -1;
    }
    value.remove_prefix(unit.size());
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return -1;
    }
    const std::int64_t first = ParseLength(value.substr(0, dash));
    const std::int64_t last = ParseLength(value.substr(dash + 1, slash - dash - 1));
    // An unreadable last position is -1 and so falls under last < first once first is known to be
    // valid.
    return first < 0 || last < first ? -1 : last - first + 1;
}

// Works byte by byte, so UTF-8 text becomes one escape per byte: "a b&é" turns into
// "a+b%26%C3%A9".
void AppendFormEncoded(std::string& out, std::string_view text) {
    constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0f];
        }
    }
}

std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string encoded;
    for (const auto& [name, value] : fields) {
        // Even a field with an empty name and value adds "=", so an empty string here means that
        // no field has been written yet.
        if (!encoded.empty()) {
            encoded += '&';
        }
        AppendFormEncoded(encoded, name);
        encoded += '=';
        AppendFormEncoded(encoded, value);
    }
    return encoded;
}

} // namespace

HttpClient::HttpClient() {
    GlobalInit();
    multi = curl_multi_init();
    if (multi == nullptr) {
        Log::Error("net", "curl_multi_init failed: HTTP requests will fail");
    }
}

// Unfinished requests end as Aborted. The loop runs over a copy because Detach erases from active,
// and each easy handle has to leave the multi before the multi is cleaned up.
HttpClient::~HttpClient() {
    const std::vector<Entry> entries = active;
    for (const Entry& entry : entries) {
        if (!entry.request->IsDone()) {
            entry.request->Finish(HttpState::Aborted, HttpError::Aborted, "HTTP client shut down");
        }
        Detach(entry.request);
    }
    if (multi != nullptr) {
        curl_multi_cleanup(static_cast<CURLM*>(multi));
    }
}

HttpClient& HttpClient::Instance() {
    auto& slot = InstanceSlot();
    if (!slot) {
        slot = std::make_unique<HttpClient>();
    }
    return *slot;
}

// The old client is destroyed before the new one is made, which aborts its running requests.
// References obtained earlier from Instance dangle after this.
void HttpClient::Reset() {
    auto& slot = InstanceSlot();
    slot.reset();
    slot = std::make_unique<HttpClient>();
}

// Used here to stamp lastActivityTime. Deadlines, the poll budget and Wait read SteadySeconds
// directly, so a replaced clock does not move them.
double HttpClient::Now() const { return clock ? clock() : SteadySeconds(); }

void HttpClient::SetClock(Clock newClock) { clock = std::move(newClock); }

// Read whenever a hop is configured, so a change also applies to the next redirect of a request
// already running.
void HttpClient::SetCaBundleFile(std::filesystem::path path) { caBundleFile = std::move(path); }

// Always returns false so that callers can write "return Fail(...)". Finish comes first: the
// request is then no longer Running, and an error while Detach closes the file is not recorded
// over the result. A request that failed before it got a client has nothing to detach.
bool HttpClient::Fail(HttpRequest& request, HttpError error, std::string message) {
    request.Finish(HttpState::Failed, error, std::move(message));
    if (request.client != nullptr) {
        Detach(&request);
    }
    return false;
}

// A request can be started only once, from Pending. On false it has either been left as it was
// (null or already started) or finished as Failed with the reason. True means it is under way, or
// queued when called from inside a callback.
bool HttpClient::Start(const std::shared_ptr<HttpRequest>& owner) {
    if (!owner) {
        return false;
    }
    HttpRequest& request = *owner;
    if (request.state != HttpState::Pending) {
        Log::Warning("net", "request to '{}' started twice", request.url);
        return false;
    }
    if (multi == nullptr) {
        return Fail(request, HttpError::CouldNotStart, "HTTP client unavailable");
    }
    if (!request.configError.empty()) {
        return Fail(request, HttpError::CouldNotStart, request.configError);
    }
    std::string error;
    const auto url = HttpUrl::Parse(request.url, &error);
    if (!url) {
        return Fail(request, HttpError::CouldNotStart, error);
    }
    if (request.sinkKind == HttpRequest::SinkKind::Stream && !request.streamCallback) {
        return Fail(request, HttpError::CouldNotStart, "stream sink without a callback");
    }
    request.easy = curl_easy_init();
    if (request.easy == nullptr) {
        return Fail(request, HttpError::CouldNotStart, "curl_easy_init failed");
    }
    // From here on Fail also detaches, so the client pointer and the active entry must be in place
    // before the first step that can leave an open file or a configured handle behind.
    request.client = this;
    active.push_back({&request, owner});
    request.state = HttpState::Running;
    request.effectiveUrl = url->text;
    // Kept for the whole redirect chain; ConfigureHop compares each hop's host with it.
    request.originalHost = url->host;
    request.hopMethod = request.method;
    // One deadline covers all hops together; 0 means no limit. It is on the steady clock because
    // the time left is handed to curl, which counts real time.
    request.deadlineSteadySeconds = request.timeoutSeconds > 0.0 ? SteadySeconds() + request.timeoutSeconds : 0.0;
    if (request.sinkKind == HttpRequest::SinkKind::File && !OpenFileSink(request)) {
        return false;
    }
    if (!ConfigureHop(request)) {
        return false;
    }
    Log::Debug("net", "{} {}", MethodName(request.hopMethod), request.effectiveUrl);
    return AddToMulti(request);
}

bool HttpClient::OpenFileSink(HttpRequest& request) {
    // Never through a link, and never waiting on the main thread for a pipe's reader: only a
    // regular file takes the body (O_NONBLOCK changes nothing for one).
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (request.fileAppend ? O_APPEND : O_TRUNC);
    // Unless appending, an existing file is emptied here, before the server has answered. The mode
    // applies only to a newly created file.
    request.fileDescriptor = ::open(request.filePath.c_str(), flags, 0644);
    if (request.fileDescriptor < 0) {
        return Fail(request, HttpError::CouldNotStart,
                    fmt::format("cannot open '{}' for writing: {}", request.filePath.string(), std::strerror(errno)));
    }
    // Checks the descriptor rather than the path, so the answer is about the very file that was
    // opened, even if the path has since been given to another.
    struct stat info {};
    if (::fstat(request.fileDescriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(std::exchange(request.fileDescriptor, -1));
        return Fail(request, HttpError::CouldNotStart,
                    fmt::format("cannot open '{}' for writing: not a regular file", request.filePath.string()));
    }
    return true;
}

// Closing can report a write error that earlier writes did not. While the request is still Running
// it becomes a pending error, which OnTransferDone looks at after this call; for a finished
// request it is dropped. Setting the descriptor to -1 makes a second call do nothing.
void HttpClient::CloseFile(HttpRequest& request) {
    if (request.fileDescriptor >= 0) {
        if (::close(request.fileDescriptor) != 0 && request.state == HttpState::Running) {
            SetPending(request, HttpError::WriteError,
                       fmt::format("cannot write '{}': {}", request.filePath.string(), std::strerror(errno)));
        }
        request.fileDescriptor = -1;
    }
}

// Prepares the easy handle for one transfer to effectiveUrl, for the first hop and for each
// redirect. The handle must not be in the multi at that time. On false the request has already
// been failed and detached.
bool HttpClient::ConfigureHop(HttpRequest& request) {
    // curl may write up to CURL_ERROR_SIZE bytes into the buffer set below, without being told its
    // real size.
    static_assert(std::tuple_size_v<decltype(HttpRequest::curlErrorText)> >= CURL_ERROR_SIZE);
    CURL* easy = AsEasy(request.easy);
    // A reset keeps the handle's connection and DNS caches, so hops to the same server reuse them.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, request.effectiveUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // We follow redirects ourselves, to check each target and count hops per request.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would affect the whole process.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Oblimar");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundleFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, caBundleFile.c_str());
        // With a bundle given, the default certificate directory is switched off, so only the
        // bundle's authorities count.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    // Resumed ranges must stay byte-exact: never decode a Content-Encoding.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, ReceiveBufferBytes);
    // Emptied for each hop, as OnTransferDone takes any text in it as the message for this
    // transfer's failure.
    request.curlErrorText[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, request.curlErrorText.data());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &request);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpClient::OnHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &request);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpClient::OnBodyData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &request);

    if (request.deadlineSteadySeconds > 0.0) {
        // With a limit of 10 s and 4 s spent on earlier hops, this hop gets 6000 ms. The value is
        // rounded up and kept at 1 or more because curl reads 0 as no timeout.
        const double remaining = request.deadlineSteadySeconds - SteadySeconds();
        if (remaining <= 0.0) {
            return Fail(request, HttpError::TimedOut,
                        fmt::format("timed out after {} s (while following redirects)", request.timeoutSeconds));
        }
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(std::ceil(remaining * 1000.0))));
    }

    switch (request.hopMethod) {
    case HttpMethod::Get:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        break;
    case HttpMethod::Head:
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        break;
    case HttpMethod::Post: {
        const std::string form = FormEncode(request.formFields);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The size goes in before the data: curl uses it to know how much to copy. The copying
        // option is needed because form is gone once this case ends, long before the transfer
        // runs.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, form.c_str());
        break;
    }
    }

    // The reset above made the handle forget the previous hop's list, so it can be freed. curl
    // keeps only a pointer to the new one, which therefore has to live in the request until the
    // transfer is over.
    curl_slist_free_all(request.headerList);
    request.headerList = nullptr;
    const auto hopUrl = HttpUrl::Parse(request.effectiveUrl);
    // Compares with the host of the first URL, not of the previous hop; an address that does not
    // parse counts as another host.
    const bool otherHost = !hopUrl || hopUrl->host != request.originalHost;
    auto append = [&](const std::string& line) {
        // A failed append returns null and leaves the old list intact, so assigning it unchecked
        // would lose the lines gathered so far.
        if (curl_slist* grown = curl_slist_append(request.headerList, line.c_str())) {
            request.headerList = grown;
        }
    };
    for (const auto& [name, value] : request.requestHeaders) {
        // Credentials meant for one host are not handed to another one a redirect points at.
        if (otherHost && (HttpHeaders::NamesEqual(name, "Authorization") || HttpHeaders::NamesEqual(name, "Cookie"))) {
            continue;
        }
        // curl drops a header given as "Name:"; "Name;" is its way of sending an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    if (request.hopMethod == HttpMethod::Post) {
        // Without this curl waits for a "100 Continue" that many servers never send.
        append("Expect:");
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request.headerList);

    // Clears what the last hop left behind. The route stays Discard until OnHeadersComplete has
    // judged the answer, and an empty redirectTarget tells OnTransferDone that this hop is the
    // final one.
    request.hopStatus = 0;
    request.hopHeadersDone = false;
    request.hopHeaders.Clear();
    request.redirectTarget.clear();
    request.route = HttpRequest::BodyRoute::Discard;
    return true;
}

bool HttpClient::AddToMulti(HttpRequest& request) {
    if (inPerform) {
        // curl refuses multi calls from inside its callbacks; Poll adds it right after.
        waitingForMulti.push_back(&request);
        return true;
    }
    const CURLMcode code = curl_multi_add_handle(static_cast<CURLM*>(multi), AsEasy(request.easy));
    if (code != CURLM_OK) {
        return Fail(request, HttpError::CouldNotStart, curl_multi_strerror(code));
    }
    request.inMulti = true;
    return true;
}

// Takes the request out of curl and out of the client's lists. The easy handle leaves the multi
// before it is cleaned up, and the header list is freed only after the handle that points to it.
// Each step leaves a null or empty value, so a repeated call is harmless. A request in the multi
// must not come here while curl is inside a callback.
void HttpClient::Detach(HttpRequest* request) {
    if (request->easy != nullptr) {
        if (request->inMulti) {
            curl_multi_remove_handle(static_cast<CURLM*>(multi), AsEasy(request->easy));
            request->inMulti = false;
        }
        curl_easy_cleanup(AsEasy(request->easy));
        request->easy = nullptr;
    }
    curl_slist_free_all(request->headerList);
    request->headerList = nullptr;
    CloseFile(*request);
    std::erase_if(active, [request](const Entry& entry) { return entry.request == request; });
    std::erase(waitingForMulti, request);
    request->client = nullptr;
}

void HttpClient::OnAborted(HttpRequest* request) {
    // Inside a callback the handle cannot leave the multi; SweepAfterPerform detaches it.
    if (!inPerform) {
        Detach(request);
    }
}

// Runs curl without blocking until no socket is ready, nothing is active or the time budget is
// used up; at least one pass is made, however small the budget.
void HttpClient::Poll() {
    // A stream callback that polls would re-enter curl_multi_perform, which curl refuses.
    if (multi == nullptr || active.empty() || inPerform) {
        return;
    }
    // Holds a strong reference to each request for the length of the call. The active list has
    // only weak ones, so a callback that drops the last outside reference would otherwise destroy
    // the request while curl is still using it.
    polling.clear();
    for (const Entry& entry : active) {
        if (auto owner = entry.owner.lock()) {
            polling.push_back(std::move(owner));
        }
    }
    const double stopAt = SteadySeconds() + pollBudgetSeconds;
    for (;;) {
        int running = 0;
        inPerform = true;
        curl_multi_perform(static_cast<CURLM*>(multi), &running);
        inPerform = false;
        ReadCompletions();
        SweepAfterPerform();
        if (active.empty() || SteadySeconds() >= stopAt) {
            break;
        }
        int ready = 0;
        // A zero timeout only asks whether a socket is ready. If so another pass follows at once,
        // so a fast download is not limited to one read per Poll.
        if (curl_multi_wait(static_cast<CURLM*>(multi), nullptr, 0, 0, &ready) != CURLM_OK || ready == 0) {
            break;
        }
    }
    // Releasing these may run destructors of requests their owners dropped meanwhile; that is
    // safe now that curl is not inside a callback.
    std::vector<std::shared_ptr<HttpRequest>> released;
    released.swap(polling);
}

void HttpClient::ReadCompletions() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(static_cast<CURLM*>(multi), &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        // Both values are taken out of the message first, because removing the handle from the
        // multi, as OnTransferDone may do, makes the message invalid.
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        char* privateData = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &privateData);
        if (privateData != nullptr) {
            OnTransferDone(*reinterpret_cast<HttpRequest*>(privateData), code);
        }
    }
}

void HttpClient::SweepAfterPerform() {
    // Requests aborted from inside a callback are still in the multi; now they can leave it.
    for (const auto& request : polling) {
        if (request->client == this && request->IsDone()) {
            Detach(request.get());
        }
    }
    // The member is emptied first and a separate list walked, since Detach erases from
    // waitingForMulti.
    const std::vector<HttpRequest*> waiting = std::exchange(waitingForMulti, {});
    for (HttpRequest* request : waiting) {
        if (request->IsDone()) {
            Detach(request);
            continue;
        }
        // A request started during this Poll is missing from polling. Adding it keeps it alive for
        // the further passes and lets the loop above find it if a callback aborts it.
        const auto entry = std::ranges::find(active, request, &Entry::request);
        if (auto owner = entry != active.end() ? entry->owner.lock() : nullptr) {
            polling.push_back(std::move(owner));
        }
        AddToMulti(*request);
    }
}

// The order of the checks matters. A callback that stops a transfer makes curl report a plain
// write error, so an abort and a pending error are looked at before curl's code. Succeeded means
// only that the answer arrived in full: a 404 ends here too, and callers have to read statusCode.
void HttpClient::OnTransferDone(HttpRequest& request, int curlCode) {
    if (request.IsDone()) {
        Detach(&request);
        return;
    }
    if (request.pendingError != HttpError::None) {
        Fail(request, request.pendingError, std::move(request.pendingMessage));
        return;
    }
    const auto code = static_cast<CURLcode>(curlCode);
    if (code != CURLE_OK) {
        std::string message = request.curlErrorText[0] != '\0' ? std::string(request.curlErrorText.data())
                                                               : std::string(curl_easy_strerror(code));
        Fail(request, ErrorFromCurl(code), std::move(message));
        return;
    }
    if (!request.redirectTarget.empty()) {
        FollowRedirect(request);
        return;
    }
    // Closed before success is announced, so the file is complete by then and a late write error
    // can still turn the result into a failure.
    CloseFile(request);
    if (request.pendingError != HttpError::None) {
        Fail(request, request.pendingError, std::move(request.pendingMessage));
        return;
    }
    request.Finish(HttpState::Succeeded, HttpError::None, {});
    Detach(&request);
}

// curl starts a new transfer only for a handle that has been removed and added again, and options
// should not change while it is in the multi.
void HttpClient::FollowRedirect(HttpRequest& request) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi), AsEasy(request.easy));
    request.inMulti = false;
    ++request.redirectCount;
    Log::Debug("net", "redirect {} from '{}' to '{}'", request.hopStatus, request.effectiveUrl, request.redirectTarget);
    request.effectiveUrl = request.redirectTarget;
    // As browsers do: 303 turns any method but HEAD into GET, 301 and 302 turn POST into GET;
    // 307 and 308 keep the method and body.
    const bool toGet =
        (request.hopStatus == 303 && request.hopMethod != HttpMethod::Head) ||
        ((request.hopStatus == 301 || request.hopStatus == 302) && request.hopMethod == HttpMethod::Post);
    // Decided before ConfigureHop, which sets hopStatus back to 0 and builds the request from
    // hopMethod. request.method keeps what the caller asked for.
    if (toGet) {
        request.hopMethod = HttpMethod::Get;
    }
    if (ConfigureHop(request)) {
        AddToMulti(request);
    }
}

// curl calls this once per header line, from inside curl_multi_perform. Returning anything but the
// full length stops the transfer; the reason is then found in pendingError or in the finished
// state.
std::size_t HttpClient::OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    HttpRequest& request = *static_cast<HttpRequest*>(user);
    const std::size_t length = size * count;
    if (request.state != HttpState::Running || request.pendingError != HttpError::None) {
        return 0;
    }
    request.lastActivityTime = request.client->Now();
    const std::string_view raw(data, length);
    const std::string_view line = Trim(raw);
    // A status line opens a new header block, such as the final answer after a "100 Continue", so
    // the fields of the block before it are dropped.
    if (raw.substr(0, 5) == "HTTP/") {
        request.hopHeaders.Clear();
        request.hopHeadersDone = false;
        return length;
    }
    if (request.hopHeadersDone) {
        return length; // trailers after a chunked body
    }
    if (line.empty()) {
        long status = 0;
        curl_easy_getinfo(AsEasy(request.easy), CURLINFO_RESPONSE_CODE, &status);
        // The blank line after an interim 1xx block is passed over: the real answer is still to
        // come, and hopHeadersDone has to stay false for it.
        if (status >= 200 || status == 0) {
            request.hopStatus = static_cast<int>(status);
            OnHeadersComplete(request);
        }
        return request.pendingError == HttpError::None ? length : 0;
    }
    if (raw[0] == ' ' || raw[0] == '\t') {
        return length; // obsolete line folding, which HTTP/1.1 lets recipients reject
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        request.hopHeaders.Add(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
    }
    return length;
}

// Decides what happens to the body before any of it arrives: follow a redirect, fail, or choose a
// route. A redirect status without a Location header is treated as a final answer.
void HttpClient::OnHeadersComplete(HttpRequest& request) {
    request.hopHeadersDone = true;
    const int status = request.hopStatus;
    const auto location = request.hopHeaders.Find("Location");
    if (IsRedirectStatus(status) && location) {
        std::string error;
        const auto target = ResolveHttpLocation(request.effectiveUrl, *location, &error);
        if (!target) {
            request.statusCode = status;
            SetPending(request, HttpError::Transfer, error);
        } else if (request.redirectCount >= request.maxRedirects) {
            request.statusCode = status;
            SetPending(
                request, HttpError::TooManyRedirects,
                fmt::format("too many redirects: more than {} (next was to '{}')", request.maxRedirects, *target));
        } else if (auto refusal = CheckHttpRedirect(request.effectiveUrl, *target)) {
            request.statusCode = status;
            SetPending(request, HttpError::InsecureRedirect, std::move(*refusal));
        } else {
            request.redirectTarget = *target;
            request.route = HttpRequest::BodyRoute::Discard;
        }
        return;
    }

    request.statusCode = status;
    request.responseHeaders = request.hopHeaders;
    request.headersReceived = true;
    std::int64_t contentLength = -1;
    // A transfer coding overrides Content-Length, so the length then counts as unknown.
    // expectedLength can still come from Content-Range, while the size check below uses
    // contentLength alone.
    if (!request.responseHeaders.Contains("Transfer-Encoding")) {
        contentLength = ParseLength(request.responseHeaders.Find("Content-Length").value_or(""));
    }
    request.expectedLength = contentLength >= 0
                                 ? contentLength
                                 : ContentRangeLength(request.responseHeaders.Find("Content-Range").value_or(""));

    const bool success = status >= 200 && status < 300;
    switch (request.sinkKind) {
    case HttpRequest::SinkKind::Memory:
        request.route = HttpRequest::BodyRoute::Sink;
        break;
    case HttpRequest::SinkKind::File: {
        const bool wantedRange = request.requestHeaders.Contains("Range");
        // If a resume from byte 1000 is answered with 200, the body starts at byte 0 and would be
        // written after the part already there. Such a body is kept out of the file unless
        // fileTakesWholeBody allows it.
        const bool rangeAnswer = !wantedRange || status == 206 || (status == 200 && request.fileTakesWholeBody);
        request.route = success && rangeAnswer ? HttpRequest::BodyRoute::Sink : HttpRequest::BodyRoute::Diagnostic;
        break;
    }
    case HttpRequest::SinkKind::Stream:
        request.route = success ? HttpRequest::BodyRoute::Sink : HttpRequest::BodyRoute::Diagnostic;
        break;
    }
    // A HEAD answer may state the length of a body that never follows, so it is neither checked
    // against the limit nor given memory. Diagnostic bodies have their own limit in OnBodyData.
    if (request.route != HttpRequest::BodyRoute::Sink || request.hopMethod == HttpMethod::Head) {
        return;
    }
    if (request.maxBodyBytes >= 0 && contentLength > request.maxBodyBytes) {
        SetPending(request, HttpError::SizeLimit,
                   fmt::format("response body of {} bytes exceeds the limit of {} bytes", contentLength,
                               request.maxBodyBytes));
    } else if (request.sinkKind == HttpRequest::SinkKind::Memory && contentLength > 0) {
        request.body.reserve(static_cast<std::size_t>(contentLength));
    }
}

std::size_t HttpClient::OnBodyData(char* data, std::size_t size, std::size_t count, void* user) {
    HttpRequest& request = *static_cast<HttpRequest*>(user);
    const std::size_t length = size * count;
    if (request.state != HttpState::Running || request.pendingError != HttpError::None) {
        return 0;
    }
    request.lastActivityTime = request.client->Now();
    switch (request.route) {
    // The body of a redirect is read and dropped rather than refused, since refusing it would end
    // the transfer as an error.
    case HttpRequest::BodyRoute::Discard:
        return length;
    case HttpRequest::BodyRoute::Diagnostic: {
        // The inner min keeps the unsigned subtraction from wrapping. Bytes beyond the room are
        // dropped but still reported as taken, so the transfer runs to its end.
        const std::size_t room = HttpRequest::DiagnosticBodyLimitBytes -
                                 std::min(request.body.size(), HttpRequest::DiagnosticBodyLimitBytes);
        request.body.append(data, std::min(room, length));
        return length;
    }
    case HttpRequest::BodyRoute::Sink:
        return DeliverBody(request, data, length) ? length : 0;
    }
    return 0;
}

bool HttpClient::DeliverBody(HttpRequest& request, const char* data, std::size_t size) {
    const auto incoming = static_cast<std::int64_t>(size);
    // Tested before anything is stored: with a limit of 100 and 90 received, a piece of 20 is
    // refused whole and the sink stays at 90. A negative limit means none.
    if (request.maxBodyBytes >= 0 && request.bytesReceived + incoming > request.maxBodyBytes) {
        SetPending(request, HttpError::SizeLimit,
                   fmt::format("response body exceeds the limit of {} bytes", request.maxBodyBytes));
        return false;
    }
    switch (request.sinkKind) {
    case HttpRequest::SinkKind::Memory:
        request.body.append(data, size);
        request.bytesReceived += incoming;
        return true;
    case HttpRequest::SinkKind::File:
        // A write may take only part of the data, so the loop carries on from where it stopped.
        // bytesReceived grows with each write and matches what reached the file even if a later
        // write fails.
        while (size > 0) {
            const ssize_t written = ::write(request.fileDescriptor, data, size);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                SetPending(request, HttpError::WriteError,
                           fmt::format("cannot write '{}': {}", request.filePath.string(), std::strerror(errno)));
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
            request.bytesReceived += written;
        }
        return true;
    case HttpRequest::SinkKind::Stream: {
        request.bytesReceived += incoming;
        bool keepGoing = false;
        // An exception must not travel through curl's C code. It is logged, and keepGoing stays
        // false, so the request ends as Aborted.
        try {
            keepGoing = request.streamCallback(std::string_view(data, size));
        } catch (const std::exception& exception) {
            Log::Error("net", "stream callback for '{}' threw: {}", request.url, exception.what());
        } catch (...) {
            Log::Error("net", "stream callback for '{}' threw", request.url);
        }
        if (request.state != HttpState::Running) {
            return false; // the callback aborted the request itself
        }
        if (!keepGoing) {
            // Only the state is set here. The handle is still in use by curl and is detached once
            // OnTransferDone or the sweep sees that the request is done.
            request.Finish(HttpState::Aborted, HttpError::Aborted, "aborted by the stream callback");
            return false;
        }
        return true;
    }
    }
    return false;
}

// Polls until the request is done or the time is up. A timeout of 0 still gives one Poll.
bool HttpClient::Wait(const std::shared_ptr<HttpRequest>& request, double timeoutSeconds) {
    if (!request) {
        return false;
    }
    const double stopAt = SteadySeconds() + timeoutSeconds;
    for (;;) {
        Poll();
        if (request->IsDone()) {
            return true;
        }
        const double left = stopAt - SteadySeconds();
        // A request still Pending was never started, so polling would not move it forward.
        if (left <= 0.0 || request->State() == HttpState::Pending) {
            return false;
        }
        // Sleeps at most 50 ms at a time, then polls and looks at the request again.
        WaitForActivity(std::min(left, 0.05));
    }
}

void HttpClient::WaitForActivity(double maxSeconds) {
    if (multi == nullptr || active.empty() || maxSeconds <= 0.0) {
        return;
    }
    // Rounded up so that 0.4 ms becomes 1 ms and not 0, which would turn Wait into a busy loop.
    // Unlike curl_multi_wait, this call also sleeps when curl has no socket to watch.
    curl_multi_poll(static_cast<CURLM*>(multi), nullptr, 0, static_cast<int>(std::ceil(maxSeconds * 1000.0)), nullptr);
}

// The first error is kept, since later ones are usually its consequences. The request stays
// Running until OnTransferDone turns the record into a failure.
void HttpClient::SetPending(HttpRequest& request, HttpError error, std::string message) {
    if (request.pendingError == HttpError::None) {
        request.pendingError = error;
        request.pendingMessage = std::move(message);
    }
}

} // namespace ob
