/*
 * Puts HTTP requests under common rules: limits, cancelling by owner and one way to ask for the
 * outcome. Send registers a request under its owner, starts it with its URL moved to the current
 * host, and checks it once a frame until it ends or breaks a limit. Failures go into a record kept
 * beside the request, which Succeeded and Error consult before the request's own state. Cancel and
 * Release reach requests through the owner's set. All of this shares one PolicyState without
 * locks, so the calls belong on one thread.
 */
#include "core/WebRequestPolicy.h"

#include "platform/core/Time.h"
#include "platform/net/HttpClient.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

using ob::Component;
using ob::HttpRequest;
using ob::Ref;
using ob::Routine;

namespace {

using RequestSet = std::vector<std::shared_ptr<HttpRequest>>;

// What the policy knows of a request beyond the request's own state. A failure overrides the
// outcome and is cleared by another Send; disposed stays set as long as the record exists and bars
// the request from being sent.
struct RequestRecord {
    std::optional<WebRequestPolicy::Failure> failure;
    bool disposed = false;
};

struct PolicyState {
    // A set is shared with the Send routines that filled it, so that one ending after its owner
    // was released cannot remove a newer set of the same owner.
    std::unordered_map<Ref<Component>, std::shared_ptr<RequestSet>> active;
    // Weak keys: a record dies with its request and never keeps it alive.
    std::map<std::weak_ptr<HttpRequest>, RequestRecord, std::owner_less<>> records;
    // Record count at which RecordOf next sweeps out expired records.
    std::size_t purgeAt = 64;
    std::string legacyHost{WebRequestPolicy::DefaultLegacyHost};
    std::string currentHost{WebRequestPolicy::DefaultCurrentHost};
};

PolicyState& State() {
    // Built on first use, so a call from another static's initialiser finds it ready.
    static PolicyState state;
    return state;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Returns the request's record, creating it if needed. Sweeping only at purgeAt keeps the cost
// low: if 40 records survive a sweep the next comes at 80, and if 10 survive it comes at 64.
RequestRecord& RecordOf(const std::shared_ptr<HttpRequest>& request) {
    PolicyState& state = State();
    if (state.records.size() >= state.purgeAt) {
        std::erase_if(state.records, [](const auto& entry) { return entry.first.expired(); });
        state.purgeAt = std::max<std::size_t>(64, state.records.size() * 2);
    }
    return state.records[request];
}

// Looks up without creating, so a question about an unknown request adds nothing. The pointer
// holds until that record is erased.
const RequestRecord* FindRecord(const std::shared_ptr<HttpRequest>& request) {
    const auto& records = State().records;
    const auto found = records.find(request);
    return found != records.end() ? &found->second : nullptr;
}

void Record(const std::shared_ptr<HttpRequest>& request, std::string_view message) {
    RecordOf(request).failure = WebRequestPolicy::Failure{std::string(message)};
}

bool HasFailure(const std::shared_ptr<HttpRequest>& request) {
    const RequestRecord* record = FindRecord(request);
    return record != nullptr && record->failure.has_value();
}

// "Given" is told apart from "destroyed" by the handle itself: a null handle names no slot.
bool OwnerGiven(const Ref<Component>& owner) { return owner.SlotGeneration() != 0; }

// Also false for a component that exists but is disabled or inactive, so disabling an owner
// cancels its requests at Send's next check.
bool OwnerLive(const Ref<Component>& owner) {
    const Component* component = owner.Get();
    return component != nullptr && component->IsActiveAndEnabled();
}

// The owner's entry for one request while Send runs; also undone when the routine is destroyed
// before its end (its runner stopped it).
class Registration {
public:
    Registration(const std::shared_ptr<HttpRequest>& request, const Ref<Component>& owner) : request(request) {
        // Without an owner the set stays null, which turns End into a no-op.
        if (!OwnerGiven(owner)) {
            return;
        }
        this->owner = owner;
        auto& slot = State().active[owner];
        if (!slot) {
            slot = std::make_shared<RequestSet>();
        }
        set = slot;
        set->push_back(request);
    }
    ~Registration() { End(); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    // Send calls this at its normal end and the destructor calls it again; resetting the set makes
    // the second call do nothing.
    void End() {
        if (!set) {
            return;
        }
        const auto found = std::find(set->begin(), set->end(), request);
        if (found != set->end()) {
            set->erase(found);
        }
        if (set->empty()) {
            auto& active = State().active;
            const auto entry = active.find(owner);
            if (entry != active.end() && entry->second == set) {
                active.erase(entry);
            }
        }
        set.reset();
    }

private:
    std::shared_ptr<HttpRequest> request;
    Ref<Component> owner;
    std::shared_ptr<RequestSet> set;
};

// Configures and starts the request; the reason when it could not start.
std::optional<std::string> StartRequest(const std::shared_ptr<HttpRequest>& request, int timeoutSeconds,
                                        std::uint64_t maxBytes, double& effectiveTimeout) {
    try {
        const RequestRecord* record = FindRecord(request);
        if (record != nullptr && record->disposed) {
            return std::string("the request was released by its owner");
        }
        // Only a request still pending can start. One that has run is refused, even after its
        // failure was cleared.
        if (request->State() != ob::HttpState::Pending) {
            return std::string("the request was already sent");
        }
        std::string migrated = WebRequestPolicy::MigrateUrl(request->Url());
        if (migrated != request->Url()) {
            request->SetUrl(std::move(migrated));
        }
        // The caller's value wins, then the request's own, then the default: 0 here with 15 on the
        // request gives 15. Send gets the result back for its own check.
        effectiveTimeout = timeoutSeconds > 0                ? static_cast<double>(timeoutSeconds)
                           : request->TimeoutSeconds() > 0.0 ? request->TimeoutSeconds()
                                                             : WebRequestPolicy::DefaultTimeoutSeconds;
        request->SetTimeoutSeconds(effectiveTimeout);
        request->SetMaxRedirects(WebRequestPolicy::MaxRedirects);
        // The sink refuses bytes beyond the cap as they arrive, so an oversized body never sits
        // in memory (or on disk) waiting for the next frame's check.
        request->LimitBodyBytes(static_cast<std::int64_t>(
            std::min<std::uint64_t>(maxBytes, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))));
        if (!ob::HttpClient::Instance().Start(request)) {
            return request->ErrorMessage().empty() ? std::string("the HTTP client refused it")
                                                   : request->ErrorMessage();
        }
    } catch (...) {
        // Whatever was thrown becomes a reason, so Send records it like any other failure to
        // start.
        return WebRequestPolicy::ExceptionMessage(std::current_exception());
    }
    return std::nullopt;
}

// The sign is tested first because a negative count would convert to a huge unsigned number. A
// body exactly at the cap passes.
bool Exceeds(std::int64_t bytes, std::uint64_t maxBytes) {
    return bytes > 0 && static_cast<std::uint64_t>(bytes) > maxBytes;
}

// Text for a status when the request itself has no message. An unlisted 418 gives "Client Error";
// outside 400 to 599 the result is empty and Error falls back to a state or error name.
std::string_view ReasonPhrase(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 410:
        return "Gone";
    case 413:
        return "Content Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        break;
    }
    if (status >= 500 && status < 600) {
        return "Server Error";
    }
    if (status >= 400 && status < 500) {
        return "Client Error";
    }
    return {};
}

// Both parameters are taken by value, so they live in the coroutine's frame until it ends,
// whatever becomes of the caller's copies.
Routine GuardTree(Routine routine, WebRequestPolicy::ErrorCallback onError) {
    std::exception_ptr failure;
    try {
        // A nested routine's exception comes back out of this await once every frame between the
        // thrower and here has ended, so the whole tree is gone before onError runs.
        co_await std::move(routine);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        onError(failure);
    }
}

} // namespace

// Returns no result: callers ask Succeeded or Error once it has ended. The request and owner are
// taken by value, so the frame keeps them through the waits.
Routine WebRequestPolicy::Send(std::shared_ptr<HttpRequest> request, Ref<Component> owner, int timeoutSeconds,
                               int idleSeconds, std::uint64_t maxBytes, ProgressCallback onProgress) {
    if (!request) {
        co_return;
    }
    const bool owned = OwnerGiven(owner);
    // The request is recorded as cancelled but not touched, so it is still pending and can be sent
    // later with a live owner.
    if (owned && !OwnerLive(owner)) {
        Record(request, CancelledText);
        co_return;
    }
    Registration registration(request, owner);
    // A request may be sent again after a failure to start (its owner was disabled, say).
    if (const auto found = State().records.find(request); found != State().records.end()) {
        // Clears only the failure; a disposed request stays disposed and StartRequest refuses it.
        found->second.failure.reset();
    }

    double timeout = DefaultTimeoutSeconds;
    if (auto reason = StartRequest(request, timeoutSeconds, maxBytes, timeout)) {
        Record(request, std::string(CouldNotStartText) + *reason);
        co_return;
    }

    // Real time, so the limits keep counting while the game is paused or slowed.
    const double start = ob::Time::RealtimeSinceStartup();
    double lastProgress = start;
    std::int64_t bytes = 0;
    while (!request->IsDone()) {
        // Each round waits first, so that its checks see the progress of a new frame's poll.
        co_await ob::WaitNextFrame{};
        // Also on the frame that finds the request done: that report is the only one with the
        // final byte count, which a progress bar must end on.
        if (onProgress) {
            onProgress(*request);
        }
        if (request->IsDone()) {
            break;
        }
        const double now = ob::Time::RealtimeSinceStartup();
        // A change in the byte count restarts the idle clock. With idleSeconds at 10 and the last
        // bytes seen at 4 s, the request counts as stalled at 14 s.
        if (request->BytesReceived() != bytes) {
            bytes = request->BytesReceived();
            lastProgress = now;
        }
        std::string_view failure;
        // The order picks the reason when several apply: a lost owner comes before size, size
        // before the time-out, and the time-out before a stall.
        if (owned && !OwnerLive(owner)) {
            failure = CancelledText;
        } else if (Exceeds(bytes, maxBytes)) {
            failure = SizeLimitText;
        } else if (now - start >= timeout) {
            failure = TimedOutText;
        } else if (idleSeconds > 0 && now - lastProgress >= idleSeconds) {
            failure = StalledText;
        }
        if (!failure.empty()) {
            // Recorded before the abort, so the aborted request already has its reason.
            Record(request, failure);
            request->Abort();
            break;
        }
    }

    // The client enforces the cap and the time-out too, and may see either first: its verdict
    // gets the same text as ours.
    if (Exceeds(request->BytesReceived(), maxBytes) || request->Error() == ob::HttpError::SizeLimit) {
        Record(request, SizeLimitText);
    } else if (request->Error() == ob::HttpError::TimedOut && !HasFailure(request)) {
        // Only when nothing is recorded yet, so a cancel or stall keeps its own text. The size
        // limit above replaces an earlier reason.
        Record(request, TimedOutText);
    }
    // Called here so that the owner's entry is gone when the routine finishes, not only once its
    // frame is destroyed.
    registration.End();
}

// The state Succeeded alone is not enough: a 404 answer can end in it and still fails by its
// status. A recorded failure overrides both.
bool WebRequestPolicy::Succeeded(const std::shared_ptr<HttpRequest>& request) {
    return request && !HasFailure(request) && request->State() == ob::HttpState::Succeeded &&
           request->HasSuccessStatus();
}

// A recorded failure is returned as it stands, without a status. Otherwise the request's own
// message comes first, then the reason phrase, then the error or state name; a completed 404
// without a message gives "HTTP 404: Not Found".
std::string WebRequestPolicy::Error(const std::shared_ptr<HttpRequest>& request) {
    if (!request) {
        return std::string(CouldNotStartText) + "no request";
    }
    if (const RequestRecord* record = FindRecord(request); record != nullptr && record->failure) {
        return record->failure->Message;
    }
    std::string text = request->ErrorMessage();
    if (text.empty() && request->State() == ob::HttpState::Succeeded) {
        text = std::string(ReasonPhrase(request->StatusCode()));
    }
    if (text.empty()) {
        text = std::string(request->Error() != ob::HttpError::None ? ob::HttpErrorName(request->Error())
                                                                   : ob::HttpStateName(request->State()));
    }
    return fmt::format("HTTP {}: {}", request->StatusCode(), text);
}

// Leaves the owner's entry in place; each Send removes its own request when it ends.
void WebRequestPolicy::Cancel(const Ref<Component>& owner) {
    const auto& active = State().active;
    const auto entry = active.find(owner);
    if (entry == active.end()) {
        return;
    }
    // A copy, so that a change to the set during the loop cannot invalidate the iteration.
    const RequestSet requests = *entry->second;
    for (const auto& request : requests) {
        CancelRequest(request);
    }
}

// Goes further than Cancel: the owner is forgotten at once, and its requests can no longer be
// sent. Send routines still running hold the erased set and take their requests out of that one.
void WebRequestPolicy::Release(const Ref<Component>& owner) {
    auto& active = State().active;
    const auto entry = active.find(owner);
    if (entry == active.end()) {
        return;
    }
    const RequestSet requests = *entry->second;
    // Erased after the copy is made, since the entry may hold the last reference to the set.
    active.erase(entry);
    for (const auto& request : requests) {
        CancelRequest(request);
        RecordOf(request).disposed = true;
        // The result is dropped on purpose: the body is not to stay with a request that others may
        // still hold.
        request->TakeBody();
    }
}

void WebRequestPolicy::CancelRequest(const std::shared_ptr<HttpRequest>& request) {
    if (!request) {
        return;
    }
    Record(request, CancelledText);
    request->Abort();
}

// Turns even a completed request into a failure and replaces an earlier reason. It does not abort
// a running one.
void WebRequestPolicy::Fail(const std::shared_ptr<HttpRequest>& request, std::string message) {
    if (request) {
        RecordOf(request).failure = Failure{std::move(message)};
    }
}

bool WebRequestPolicy::IsDisposed(const std::shared_ptr<HttpRequest>& request) {
    const RequestRecord* record = request ? FindRecord(request) : nullptr;
    return record != nullptr && record->disposed;
}

// Counts requests whose Send has not ended; cancelled ones are included until then.
std::size_t WebRequestPolicy::RegisteredCount(const Ref<Component>& owner) {
    const auto& active = State().active;
    const auto entry = active.find(owner);
    return entry != active.end() ? entry->second->size() : 0;
}

// True only for an object or array. A bare value such as 42 returns false yet stays in the node,
// while text that does not parse leaves it null.
bool WebRequestPolicy::TryParseJson(std::string_view text, nlohmann::json& node) {
    try {
        // The last argument makes malformed text yield a discarded value instead of an exception;
        // the catch is for anything else thrown.
        node = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    } catch (...) {
        node = nullptr;
        return false;
    }
    if (node.is_discarded()) {
        node = nullptr;
        return false;
    }
    return node.is_object() || node.is_array();
}

// Moves a URL on the legacy host, or on a subdomain of it, to the current host over https. With
// hosts "old" and "new", http to "Api.old:8080/x" becomes https to "api.new/x": the port is
// dropped, the subdomain is lower-cased, and user info, path, query and fragment are kept. Text
// that does not fit the expected form comes back unchanged.
std::string WebRequestPolicy::MigrateUrl(std::string_view value) {
    const PolicyState& state = State();
    const std::string unchanged(value);
    if (state.legacyHost.empty() || state.currentHost.empty()) {
        return unchanged;
    }
    // scheme "://" [userinfo "@"] host [":" port] [path] ["?" query] ["#" fragment]
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(value[0]))) {
        return unchanged;
    }
    for (const char c : value.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return unchanged;
        }
    }
    if (value.substr(colon + 1, 2) != "//") {
        return unchanged;
    }
    const std::size_t authorityStart = colon + 3;
    // When nothing follows the authority the search gives npos, the largest size_t, and min turns
    // that into the end of the text.
    const std::size_t authorityEnd = std::min(value.find_first_of("/?#", authorityStart), value.size());
    const std::string_view authority = value.substr(authorityStart, authorityEnd - authorityStart);
    // The last '@' ends the user info. The '@' stays with it, so the parts can be joined again
    // without adding one.
    const std::size_t at = authority.rfind('@');
    const std::string_view userInfo = at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
    const std::string_view hostPort = authority.substr(userInfo.size());
    std::string_view host = hostPort;
    std::string_view port;
    // A bracketed IPv6 host has colons of its own, so its port is looked for only after the
    // closing bracket.
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos) {
            return unchanged;
        }
        host = hostPort.substr(0, close + 1);
        port = hostPort.substr(close + 1);
    } else if (const std::size_t portColon = hostPort.find(':'); portColon != std::string_view::npos) {
        host = hostPort.substr(0, portColon);
        port = hostPort.substr(portColon);
    }
    // A port is a colon and digits only; a colon with nothing after it passes too.
    if (!port.empty() && (port.front() != ':' || !std::all_of(port.begin() + 1, port.end(), [](char c) {
                              return std::isdigit(static_cast<unsigned char>(c));
                          }))) {
        return unchanged;
    }
    if (host.empty()) {
        return unchanged;
    }

    const std::string lowerHost = Lower(host);
    const std::string& legacy = state.legacyHost;
    std::string_view subDomain;
    if (lowerHost != legacy) {
        // Only whole labels match. For legacy "a.b", "x.a.b" gives the subdomain "x.", while
        // "xya.b" has no dot before the match and stays as it is. The size test also keeps the
        // index below from wrapping under zero.
        if (lowerHost.size() <= legacy.size() + 1 || !lowerHost.ends_with(legacy) ||
            lowerHost[lowerHost.size() - legacy.size() - 1] != '.') {
            return unchanged;
        }
        subDomain = std::string_view(lowerHost).substr(0, lowerHost.size() - legacy.size());
    }
    const std::string_view rest = value.substr(authorityEnd);
    // Supplies the missing path, so a rest of "?q" becomes "/?q"; a rest that starts with a slash
    // is left alone.
    const std::string_view slash = rest.empty() || rest.front() != '/' ? "/" : "";
    return fmt::format("https://{}{}{}{}{}", userInfo, subDomain, state.currentHost, slash, rest);
}

// Not a coroutine itself, so a missing handler throws at the call and not later, when the routine
// runs.
Routine WebRequestPolicy::Guard(Routine routine, ErrorCallback onError) {
    if (!onError) {
        throw std::invalid_argument("WebRequestPolicy::Guard needs an error handler");
    }
    return GuardTree(std::move(routine), std::move(onError));
}

std::string WebRequestPolicy::ExceptionMessage(const std::exception_ptr& error) {
    // Must come first, because std::rethrow_exception requires a non-null pointer.
    if (!error) {
        return "unknown error";
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
    }
    return "unknown error";
}

// Stored in lower case because MigrateUrl compares against a lower-cased host. An empty name on
// either side turns migration off.
void WebRequestPolicy::SetHosts(std::string legacyHost, std::string currentHost) {
    PolicyState& state = State();
    state.legacyHost = Lower(legacyHost);
    state.currentHost = Lower(currentHost);
}

const std::string& WebRequestPolicy::LegacyHost() { return State().legacyHost; }

const std::string& WebRequestPolicy::CurrentHost() { return State().currentHost; }

// Forgets sets and records but aborts nothing. A Send still running keeps its shared set and finds
// no entry of its own to erase.
void WebRequestPolicy::Reset() {
    PolicyState& state = State();
    state.active.clear();
    state.records.clear();
    state.purgeAt = 64;
    state.legacyHost = std::string(DefaultLegacyHost);
    state.currentHost = std::string(DefaultCurrentHost);
}
