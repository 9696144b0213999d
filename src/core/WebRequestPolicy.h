#pragma once

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/net/HttpRequest.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The one path for the game's web requests: every request runs under Send, which adds a total
// time-out, an idle time-out and a size cap (checked each frame in real time), ties the request to
// the component that owns it, rewrites addresses of the legacy server host, and records one failure
// text per request that callers show, retry on or report. Main thread only; the process-wide
// HttpClient must be polled each frame (WebRequestModule does it).
//
// Requests are shared-owned: the policy holds the ones still running under Send for their owners,
// and its failure records never keep a request alive. A request released by its owner is aborted
// and marked disposed; it stays safe to read but can never be sent again.
class WebRequestPolicy {
public:
    // The failure text of one request.
    struct Failure {
        std::string Message;
    };

    // Called once per frame with the request while it runs under Send, the last time on the frame
    // that finds it done (with its final byte count); not after Send aborts it.
    using ProgressCallback = std::function<void(ob::HttpRequest& request)>;
    // Receives the first exception of a guarded routine tree.
    using ErrorCallback = std::function<void(std::exception_ptr error)>;

    static constexpr int DefaultTimeoutSeconds = 20;
    static constexpr int DefaultIdleSeconds = 15;
    static constexpr std::uint64_t DefaultMaxBytes = 8388608; // 8 MiB
    static constexpr int MaxRedirects = 5;
    // The maker's former and current server hosts; SetHosts replaces them.
    static constexpr std::string_view DefaultLegacyHost = "halvane.ru";
    static constexpr std::string_view DefaultCurrentHost = "halvane.com";

    static constexpr std::string_view CancelledText = "Request cancelled.";
    static constexpr std::string_view CouldNotStartText = "Request could not start: ";
    static constexpr std::string_view TimedOutText = "Request timed out.";
    static constexpr std::string_view StalledText = "Download stalled.";
    static constexpr std::string_view SizeLimitText = "Response exceeds the size limit.";

    WebRequestPolicy() = delete;

    // Runs `request` (configured by the caller, not yet started) to its end; await it, then ask
    // Succeeded and Error. Never throws for network, HTTP or limit failures. An owner that is given
    // and is destroyed, disabled or inactive cancels the request, before it starts or at the next
    // frame. `timeoutSeconds` <= 0 takes the request's own time-out, else 20 s; `idleSeconds` is
    // the longest wait for new body bytes (<= 0: no idle limit); `maxBytes` caps the body, enforced
    // by the request's sink as it receives. At most MaxRedirects redirects are followed.
    static ob::Routine Send(std::shared_ptr<ob::HttpRequest> request, ob::Ref<ob::Component> owner = nullptr,
                            int timeoutSeconds = 0, int idleSeconds = DefaultIdleSeconds,
                            std::uint64_t maxBytes = DefaultMaxBytes, ProgressCallback onProgress = nullptr);

    // No failure is recorded and the transfer completed with a 2xx status.
    static bool Succeeded(const std::shared_ptr<ob::HttpRequest>& request);
    // The recorded failure text, else "HTTP <status>: <the client's error text>" (the status's
    // reason phrase for an HTTP error, else the name of the client's result).
    static std::string Error(const std::shared_ptr<ob::HttpRequest>& request);

    // Records "Request cancelled." for every request of `owner` running under Send and aborts
    // those not done; they stay registered until their Send ends. Owners call it when disabled.
    static void Cancel(const ob::Ref<ob::Component>& owner);
    // Unregisters `owner`, then records "Request cancelled." for each of its requests, aborts and
    // disposes them. Owners call it when destroyed or to drop a running load.
    static void Release(const ob::Ref<ob::Component>& owner);
    // Records "Request cancelled." and aborts the request unless it is done.
    static void CancelRequest(const std::shared_ptr<ob::HttpRequest>& request);
    // Records, or replaces, the failure text of a request.
    static void Fail(const std::shared_ptr<ob::HttpRequest>& request, std::string message);
    // Released by its owner: aborted, its body dropped, refused by Send.
    static bool IsDisposed(const std::shared_ptr<ob::HttpRequest>& request);
    // Requests of `owner` currently registered under Send.
    static std::size_t RegisteredCount(const ob::Ref<ob::Component>& owner);

    // Parses `text`; true only for a JSON object or array. `node` gets the parsed value (also when
    // it is neither), or null after a parse error.
    static bool TryParseJson(std::string_view text, nlohmann::json& node);

    // An absolute address on the legacy host or one of its sub-domains (case ignored) moves to the
    // same sub-domain of the current host, with scheme https and no explicit port; path, query and
    // fragment stay. Every other text comes back unchanged.
    static std::string MigrateUrl(std::string_view value);

    // Runs `routine` and every routine it awaits, at any depth; waits pass through to the frame
    // loop. The first exception ends the whole tree, every routine in it is destroyed, and then
    // `onError` gets the exception, which does not escape. Throws std::invalid_argument when
    // `onError` is empty.
    static ob::Routine Guard(ob::Routine routine, ErrorCallback onError);

    // what() of a std::exception, else "unknown error".
    static std::string ExceptionMessage(const std::exception_ptr& error);

    // Replaces the legacy and current host names (start-up configuration and tests).
    static void SetHosts(std::string legacyHost, std::string currentHost);
    static const std::string& LegacyHost();
    static const std::string& CurrentHost();

    // Forgets every owner and failure record and restores the default hosts (start-up, tests).
    static void Reset();
};
