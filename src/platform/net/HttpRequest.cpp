/*
 * Holds the configuration and outcome of one request, while HttpClient does the transfer and, as a
 * friend, writes the result fields directly. Setters pass through Configurable, which lets changes
 * in only while the state is Pending. They return nothing, so bad input is remembered in
 * configError until the start. Abort ends a request through Finish, which records the final state,
 * error and message together.
 */
#include "platform/net/HttpRequest.h"

#include "platform/core/Log.h"
#include "platform/net/HttpClient.h"

#include <fmt/format.h>

namespace ob {

std::string_view HttpErrorName(HttpError error) {
    switch (error) {
    case HttpError::None:
        return "None";
    case HttpError::CouldNotStart:
        return "CouldNotStart";
    case HttpError::CouldNotResolve:
        return "CouldNotResolve";
    case HttpError::CouldNotConnect:
        return "CouldNotConnect";
    case HttpError::Tls:
        return "Tls";
    case HttpError::TimedOut:
        return "TimedOut";
    case HttpError::TooManyRedirects:
        return "TooManyRedirects";
    case HttpError::SizeLimit:
        return "SizeLimit";
    case HttpError::InsecureRedirect:
        return "InsecureRedirect";
    case HttpError::Aborted:
        return "Aborted";
    case HttpError::WriteError:
        return "WriteError";
    case HttpError::Transfer:
        return "Transfer";
    }
    return "?";
}

std::string_view HttpStateName(HttpState state) {
    switch (state) {
    case HttpState::Pending:
        return "Pending";
    case HttpState::Running:
        return "Running";
    case HttpState::Succeeded:
        return "Succeeded";
    case HttpState::Failed:
        return "Failed";
    case HttpState::Aborted:
        return "Aborted";
    }
    return "?";
}

std::string HttpRangeValue(std::int64_t first, std::int64_t last) {
    return last < 0 ? fmt::format("bytes={}-", first) : fmt::format("bytes={}-{}", first, last);
}

std::shared_ptr<HttpRequest> HttpRequest::Create(std::string url, HttpMethod method) {
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<HttpRequest>(new HttpRequest(std::move(url), method));
}

HttpRequest::HttpRequest(std::string url, HttpMethod method) : url(std::move(url)), method(method) {}

HttpRequest::~HttpRequest() {
    // The client keeps raw pointers to its requests, so an attached one has to be detached before
    // its memory goes away.
    if (client != nullptr) {
        client->Detach(this);
    }
}

bool HttpRequest::Configurable(std::string_view what) const {
    if (state != HttpState::Pending) {
        Log::Warning("net", "{} ignored: request to '{}' already started", what, url);
        return false;
    }
    return true;
}

void HttpRequest::SetMethod(HttpMethod newMethod) {
    if (Configurable("SetMethod")) {
        method = newMethod;
    }
}

// The explicit lengths 4 and 3 keep the NUL in the searched sets. A colon is barred from names
// only, since values may hold one.
void HttpRequest::SetHeader(std::string name, std::string value) {
    if (!Configurable("SetHeader")) {
        return;
    }
    // A CR or LF would let a value smuggle further header lines into the request.
    const bool bad = name.empty() || name.find_first_of(std::string_view(":\r\n\0", 4)) != std::string::npos ||
                     value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
    // The first configuration error is kept; later ones do not overwrite it.
    if (bad && configError.empty()) {
        configError = fmt::format("invalid request header '{}'", name);
    }
    requestHeaders.Set(std::move(name), std::move(value));
}

void HttpRequest::SetRange(std::int64_t first, std::int64_t last) {
    if (!Configurable("SetRange")) {
        return;
    }
    // A negative last means an open end, so it skips the order check: 10 to -1 passes and gives
    // "bytes=10-", 10 to 10 asks for one byte, and 10 to 5 is an error.
    if ((first < 0 || (last >= 0 && last < first)) && configError.empty()) {
        configError = fmt::format("invalid byte range {}-{}", first, last);
    }
    requestHeaders.Set("Range", HttpRangeValue(first, last));
}

void HttpRequest::AddFormField(std::string name, std::string value) {
    if (Configurable("AddFormField")) {
        formFields.emplace_back(std::move(name), std::move(value));
        method = HttpMethod::Post;
    }
}

void HttpRequest::SetMaxRedirects(int count) {
    if (Configurable("SetMaxRedirects")) {
        maxRedirects = count < 0 ? 0 : count;
    }
}

void HttpRequest::SetTimeoutSeconds(double seconds) {
    if (Configurable("SetTimeoutSeconds")) {
        // Written as a test for greater than zero so that NaN, like a negative value, ends up as
        // 0, which means no limit.
        timeoutSeconds = seconds > 0.0 ? seconds : 0.0;
    }
}

void HttpRequest::SetMemorySink(std::int64_t maxBytes) {
    if (Configurable("SetMemorySink")) {
        sinkKind = SinkKind::Memory;
        // Each sink setter overwrites the cap, so LimitBodyBytes has an effect only when called
        // after the sink is chosen.
        maxBodyBytes = maxBytes;
    }
}

void HttpRequest::SetFileSink(std::filesystem::path path, bool append, std::int64_t maxBytes) {
    if (Configurable("SetFileSink")) {
        sinkKind = SinkKind::File;
        filePath = std::move(path);
        fileAppend = append;
        maxBodyBytes = maxBytes;
    }
}

void HttpRequest::SetStreamSink(StreamCallback callback, std::int64_t maxBytes) {
    if (Configurable("SetStreamSink")) {
        sinkKind = SinkKind::Stream;
        streamCallback = std::move(callback);
        maxBodyBytes = maxBytes;
    }
}

void HttpRequest::Abort() {
    if (IsDone()) {
        return;
    }
    // The state is final before the client hears of it, so a nested Abort returns at once. A
    // Pending request can be aborted too, and then no longer accepts configuration.
    Finish(HttpState::Aborted, HttpError::Aborted, "aborted");
    if (client != nullptr) {
        client->OnAborted(this);
    }
}

double HttpRequest::Progress() const {
    if (expectedLength < 0) {
        return -1.0;
    }
    // An empty body would divide zero by zero, so completion alone decides between 0 and 1.
    if (expectedLength == 0) {
        return IsDone() ? 1.0 : 0.0;
    }
    const double fraction = static_cast<double>(bytesReceived) / static_cast<double>(expectedLength);
    // 300 of 400 bytes gives 0.75; a count beyond the announced length is held at 1.
    return fraction > 1.0 ? 1.0 : fraction;
}

// Does not check for an earlier outcome, so the caller must, as Abort does with IsDone. Body,
// headers and byte counts are left alone and stay readable afterwards.
void HttpRequest::Finish(HttpState finalState, HttpError finalError, std::string message) {
    state = finalState;
    error = finalError;
    errorMessage = std::move(message);
    if (finalState == HttpState::Failed) {
        Log::Info("net", "request to '{}' failed ({}): {}", url, HttpErrorName(finalError), errorMessage);
    } else {
        Log::Debug("net", "request to '{}' {}: status {}, {} bytes", url, HttpStateName(finalState), statusCode,
                   bytesReceived);
    }
}

} // namespace ob
