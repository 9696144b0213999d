#pragma once

#include "platform/net/HttpHeaders.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct curl_slist;

namespace ob {

class HttpClient;

enum class HttpMethod { Get, Head, Post };

enum class HttpState {
    Pending,   // created, not started
    Running,   // started, redirects included
    Succeeded, // the transfer completed; the status code may still be an HTTP error
    Failed,    // a transport or local failure, see Error()
    Aborted,   // stopped by Abort(), the stream callback or the client's shutdown
};

// Why a request failed. An HTTP error status (404, 500, ...) is not one of them: the transfer of
// such a response succeeds and the caller judges StatusCode().
enum class HttpError {
    None,
    CouldNotStart,    // malformed URL, unsupported scheme, bad header, unwritable file sink
    CouldNotResolve,  // host name lookup failed
    CouldNotConnect,  // refused or unreachable
    Tls,              // handshake failed or the certificate was not trusted
    TimedOut,         // the request's total time-out ran out
    TooManyRedirects, // more redirects than the request allows
    SizeLimit,        // the body would exceed the request's byte cap
    InsecureRedirect, // a redirect from https to http, or to a scheme other than http and https
    Aborted,          // see HttpState::Aborted
    WriteError,       // the file sink could not be written
    Transfer,         // any other transport failure (connection lost, malformed response, ...)
};

// The enumerator's name, for logs and messages.
std::string_view HttpErrorName(HttpError error);
std::string_view HttpStateName(HttpState state);

// "bytes=first-last", or "bytes=first-" when `last` is negative: the value of a Range header.
std::string HttpRangeValue(std::int64_t first, std::int64_t last = -1);

// One HTTP request and its result. Configure it, hand it to HttpClient::Start, then read its
// progress and result from the main thread; everything it reports changes only inside
// HttpClient::Poll. Shared-owned: dropping the last reference while it runs cancels the transfer,
// and a finished request keeps its result for as long as someone holds it.
class HttpRequest {
public:
    // Receives each chunk of a streamed body as it arrives; returning false aborts the request.
    // Capture the request weakly: a strong capture keeps it alive forever.
    using StreamCallback = std::function<bool(std::string_view chunk)>;

    static constexpr std::int64_t DefaultMemoryLimitBytes = 64ll << 20;
    static constexpr int DefaultMaxRedirects = 5;
    // Bodies of non-2xx responses to file and stream requests are kept in memory up to this size.
    static constexpr std::size_t DiagnosticBodyLimitBytes = 64 << 10;

    // A GET into memory capped at DefaultMemoryLimitBytes, following up to DefaultMaxRedirects.
    static std::shared_ptr<HttpRequest> Create(std::string url, HttpMethod method = HttpMethod::Get);

    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // --- Configuration: only before HttpClient::Start; later calls are ignored with a warning.

    void SetMethod(HttpMethod method);
    // Replaces the address given to Create (address rewriting before the request is sent).
    void SetUrl(std::string newUrl) {
        if (Configurable("SetUrl")) {
            url = std::move(newUrl);
        }
    }
    // Sets a request header, replacing one of the same name. CR or LF in either part makes the
    // request fail to start.
    void SetHeader(std::string name, std::string value);
    // Asks for bytes first..last of the resource (inclusive; last < 0: to the end).
    void SetRange(std::int64_t first, std::int64_t last = -1);
    // Adds a field to the url-encoded form body; a request with fields is sent as POST.
    void AddFormField(std::string name, std::string value);
    // Redirects followed before the request fails with TooManyRedirects; 0 follows none.
    void SetMaxRedirects(int count);
    // Limit on the whole request, redirects included, in seconds; 0 means none.
    void SetTimeoutSeconds(double seconds);
    double TimeoutSeconds() const { return timeoutSeconds; }

    // Body into memory (the default). A body larger than `maxBytes` fails with SizeLimit as soon
    // as it is announced (Content-Length) or, while arriving, before the excess is stored.
    void SetMemorySink(std::int64_t maxBytes = DefaultMemoryLimitBytes);
    // Body streamed into `path` as it arrives, truncating it or, with `append`, adding to an
    // existing partial file. Bytes written stay on abort and failure. Only a 2xx body is
    // written, and when a Range was asked for only a 206 body, so a server that ignores the range
    // or answers with an error page cannot corrupt a partial file. Only a regular file is written,
    // never through a link at `path` (the request fails to start). `maxBytes` < 0: no cap.
    void SetFileSink(std::filesystem::path path, bool append = false, std::int64_t maxBytes = -1);
    // With a file sink and a Range asked, also write a 200 body (the server sent the whole
    // resource instead). For callers that stream each answer into a fresh file of its own and
    // judge the status before using it, so that a whole file is not fetched twice.
    void AcceptWholeBodyForRange(bool accept = true) {
        if (Configurable("AcceptWholeBodyForRange")) {
            fileTakesWholeBody = accept;
        }
    }
    // Body handed chunk by chunk to `callback` (internet radio). Only a 2xx body is streamed.
    void SetStreamSink(StreamCallback callback, std::int64_t maxBytes = -1);
    // Lowers the byte cap of whichever sink is set to `maxBytes` (>= 0); a lower cap stays.
    void LimitBodyBytes(std::int64_t maxBytes) {
        if (Configurable("LimitBodyBytes") && maxBytes >= 0 && (maxBodyBytes < 0 || maxBodyBytes > maxBytes)) {
            maxBodyBytes = maxBytes;
        }
    }

    // Stops the request now: the transfer is cancelled and the state becomes Aborted. Does nothing
    // once the request is finished.
    void Abort();

    // --- Result and progress.

    const std::string& Url() const { return url; }
    HttpMethod Method() const { return method; }
    HttpState State() const { return state; }
    // Succeeded, Failed or Aborted.
    bool IsDone() const { return state != HttpState::Pending && state != HttpState::Running; }
    // Final response's status code; 0 before its headers. After TooManyRedirects or
    // InsecureRedirect, the status of the redirect that was refused.
    int StatusCode() const { return statusCode; }
    bool HasSuccessStatus() const { return statusCode >= 200 && statusCode < 300; }
    HttpError Error() const { return error; }
    // curl's or our own description of the failure; empty while none.
    const std::string& ErrorMessage() const { return errorMessage; }

    // URL of the last hop, after redirects.
    const std::string& EffectiveUrl() const { return effectiveUrl; }
    int RedirectCount() const { return redirectCount; }

    // Whether the final response's headers have arrived (redirect hops do not count).
    bool HeadersReceived() const { return headersReceived; }
    const HttpHeaders& ResponseHeaders() const { return responseHeaders; }
    // Case-insensitive look-up in the final response's headers.
    std::optional<std::string> ResponseHeader(std::string_view name) const { return responseHeaders.Find(name); }

    // Body bytes of the final response taken by the sink so far (excludes an appended file's
    // earlier content).
    std::int64_t BytesReceived() const { return bytesReceived; }
    // The final response's body length from Content-Length, else from Content-Range, else -1.
    std::int64_t ExpectedLength() const { return expectedLength; }
    // BytesReceived / ExpectedLength in 0..1, or -1 while the length is unknown.
    double Progress() const;
    // HttpClient::Now() when the last header line or body byte arrived, redirect hops included;
    // -1 before any. Now() minus this is how long the transfer has been idle.
    double LastActivityTime() const { return lastActivityTime; }

    // The memory sink's body; for other sinks, the body of a non-2xx response (diagnostics).
    const std::string& Body() const { return body; }
    std::string TakeBody() { return std::move(body); }

private:
    friend class HttpClient;
    enum class SinkKind { Memory, File, Stream };
    enum class BodyRoute { Discard, Sink, Diagnostic };

    HttpRequest(std::string url, HttpMethod method);
    bool Configurable(std::string_view what) const;
    void Finish(HttpState finalState, HttpError finalError, std::string message);

    // Configuration.
    std::string url;
    HttpMethod method;
    HttpHeaders requestHeaders;
    std::vector<std::pair<std::string, std::string>> formFields;
    int maxRedirects = DefaultMaxRedirects;
    double timeoutSeconds = 0.0;
    SinkKind sinkKind = SinkKind::Memory;
    std::int64_t maxBodyBytes = DefaultMemoryLimitBytes;
    std::filesystem::path filePath;
    bool fileAppend = false;
    bool fileTakesWholeBody = false;
    StreamCallback streamCallback;
    std::string configError;

    // Result.
    HttpState state = HttpState::Pending;
    HttpError error = HttpError::None;
    std::string errorMessage;
    int statusCode = 0;
    std::string effectiveUrl;
    int redirectCount = 0;
    bool headersReceived = false;
    HttpHeaders responseHeaders;
    std::int64_t bytesReceived = 0;
    std::int64_t expectedLength = -1;
    double lastActivityTime = -1.0;
    std::string body;

    // Transfer, owned by the client while attached.
    HttpClient* client = nullptr;
    void* easy = nullptr;
    curl_slist* headerList = nullptr;
    bool inMulti = false;
    int fileDescriptor = -1;
    double deadlineSteadySeconds = 0.0;
    std::string originalHost;
    HttpMethod hopMethod = HttpMethod::Get;
    int hopStatus = 0;
    bool hopHeadersDone = false;
    HttpHeaders hopHeaders;
    std::string redirectTarget;
    BodyRoute route = BodyRoute::Discard;
    HttpError pendingError = HttpError::None;
    std::string pendingMessage;
    std::array<char, 256> curlErrorText{}; // CURL_ERROR_SIZE
};

} // namespace ob
