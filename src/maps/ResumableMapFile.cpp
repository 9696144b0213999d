/*
 * Fetches one map file over HTTP, normally range by range, adding each answer to a partial file on
 * disk so that a broken transfer continues from the bytes already there. Download is the loop: it
 * compares the file's length with the received count, sends a request, has Validate judge the
 * answer and passes the verdict to StoreResponse, which keeps the new bytes or cuts them off.
 * StoreResponse runs on the task pool. The received, total and complete values are atomics, but
 * the etag is not, so the loop waits for pendingWrite to end before using it. Reset drops
 * everything when file and counters cannot be reconciled.
 */
#include "maps/ResumableMapFile.h"

#include "core/WebRequestPolicy.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/net/HttpUrl.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts are needed because std::tolower is undefined for negative values, which
               // a plain char can hold for bytes above 127.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A plain decimal integer: digits only, at least one, and it fits.
bool TryDecimal(std::string_view text, std::int64_t& value) {
    // std::from_chars would accept a leading minus sign, so the digits are checked first and "-5"
    // is refused.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // A number too large for 64 bits, such as 99999999999999999999, gives an error code here and
    // leaves value as it was.
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    return code == std::errc() && end == text.data() + text.size();
}

// The message of the innermost exception of a nested chain.
std::string InnermostMessage(std::exception_ptr error) {
    std::string message = "unknown error";
    while (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& exception) {
            message = exception.what();
            // rethrow_if_nested returns when nothing is nested, which ends the loop; otherwise it
            // throws the inner exception, which the next turn unpacks. An exception "A" that
            // carries "B" therefore gives "B".
            try {
                std::rethrow_if_nested(exception);
                error = nullptr;
            } catch (...) {
                error = std::current_exception();
            }
        } catch (...) {
            // Something that is not a std::exception has no text, so the last message found stays.
            error = nullptr;
        }
    }
    return message;
}

// Generation 0 is taken as "no owner was passed", and Download then skips its owner checks. An
// owner that was passed and has since gone must not look the same, which is why Get() is not used
// here.
bool OwnerGiven(const ob::Ref<ob::Component>& owner) { return owner.SlotGeneration() != 0; }

// A disabled or inactive owner counts as gone, so switching it off cancels the download just as
// destroying it does.
bool OwnerLive(const ob::Ref<ob::Component>& owner) {
    const ob::Component* component = owner.Get();
    return component != nullptr && component->IsActiveAndEnabled();
}

bool IsAbsoluteHttpUrl(std::string_view url) { return ob::HttpUrl::Parse(url).has_value(); }

// A transport failure or a status that says "try again later" is worth another attempt.
bool IsTransient(const std::shared_ptr<ob::HttpRequest>& request) {
    // Stalls and time-outs declared by the request policy are recognised by their text, before the
    // request's own state is looked at.
    const std::string failure = WebRequestPolicy::Error(request);
    if (failure == WebRequestPolicy::StalledText || failure == WebRequestPolicy::TimedOutText) {
        return true;
    }
    if (request->State() == ob::HttpState::Failed) {
        switch (request->Error()) {
        case ob::HttpError::CouldNotResolve:
        case ob::HttpError::CouldNotConnect:
        case ob::HttpError::TimedOut:
        case ob::HttpError::Transfer:
            return true;
        default:
            break;
        }
    }
    // 408 and 429 are the client errors that ask for a later attempt. A 404 gives false, which
    // makes Download stop at once.
    const int status = request->StatusCode();
    return status == 408 || status == 429 || status >= 500;
}

ResumableMapFile::Response ReadResponse(const ob::HttpRequest& request) {
    ResumableMapFile::Response response;
    response.Status = request.StatusCode();
    response.Range = request.ResponseHeader("Content-Range");
    response.ETag = request.ResponseHeader("ETag");
    response.Length = request.ResponseHeader("Content-Length");
    response.Encoding = request.ResponseHeader("Content-Encoding");
    return response;
}

} // namespace

// The object has to be owned by a shared_ptr: Download calls shared_from_this, and its pool tasks
// hold that pointer while they write.
std::shared_ptr<ResumableMapFile> ResumableMapFile::Create(std::string url, fs::path path,
                                                           std::optional<ob::Crypto::Sha256Digest> expectedSha256) {
    return std::shared_ptr<ResumableMapFile>(new ResumableMapFile(std::move(url), std::move(path), expectedSha256));
}

ResumableMapFile::ResumableMapFile(std::string url, fs::path path, std::optional<ob::Crypto::Sha256Digest> digest)
    : url(std::move(url)), path(std::move(path)), expectedSha256(digest) {}

// The += joins the suffix to the file name without a separator, so the response file lies in the
// same directory as the file it later replaces.
fs::path ResumableMapFile::ResponsePath() const {
    fs::path response = path;
    response += ResponseSuffix;
    return response;
}

void ResumableMapFile::Report(const ProgressCallback& progress) const {
    if (!progress) {
        return;
    }
    // Total is -1 while the size is unknown, and 0 is reported then. With 3,000,000 of 12,000,000
    // bytes the callback gets 0.25.
    const std::int64_t known = Total();
    progress(known > 0 ? std::clamp(static_cast<float>(static_cast<double>(Received()) / static_cast<double>(known)),
                                    0.0f, 1.0f)
                       : 0.0f);
}

// Returns to the state before the first byte: no file, no validator, unknown total. fullRequest is
// left alone, so a download that has switched to whole requests keeps making them. Both the
// routine and the pool task call this, but not at the same time, since the routine waits for the
// task.
void ResumableMapFile::Reset() {
    std::error_code ignored;
    fs::remove(path, ignored);
    etag.reset();
    received.store(0, std::memory_order_release);
    total.store(-1, std::memory_order_release);
    complete.store(false, std::memory_order_release);
}

// The outcome is left in error: unset after success, a text otherwise. MaxFailedAttempts bounds
// failures in a row, not requests, because each fully received range sets the count back to zero.
ob::Routine ResumableMapFile::Download(ob::Ref<ob::Component> owner, std::int64_t limit,
                                       ActiveRequestCallback activeRequest, ProgressCallback progress,
                                       int timeoutSeconds, int idleSeconds, double retryDelaySeconds) {
    // The routine's frame keeps the file alive however long its caller waits.
    const std::shared_ptr<ResumableMapFile> self = shared_from_this();
    error.reset();

    // A request of a Download stopped mid-way that someone still holds must not write on after the
    // bytes this one keeps.
    if (const std::shared_ptr<ob::HttpRequest> running = inFlight.lock()) {
        running->Abort();
    }
    inFlight.reset();
    // A store begun by a stopped Download may still be changing the file and the counters, so
    // nothing is compared until it has ended. The exchange empties the member, so its result is
    // taken once; a failure there ends this call too.
    if (pendingWrite.IsValid()) {
        while (!pendingWrite.IsDone()) {
            co_await ob::WaitNextFrame{};
        }
        const ob::Task<void> finished = std::exchange(pendingWrite, {});
        if (finished.IsFaulted()) {
            try {
                finished.TakeResult();
            } catch (...) {
                error = InnermostMessage(std::current_exception());
                co_return;
            }
        }
    }

    // An unknown total of -1 passes this test; a total already learned that exceeds the limit is
    // refused without a request.
    if (limit <= 0 || Received() > limit || Total() > limit) {
        error = std::string(SizeLimitText);
        co_return;
    }
    // Completion remembered from an earlier call counts only while the file still has the received
    // length. If it was deleted or changed in size since, the download starts over.
    if (Complete()) {
        std::error_code code;
        if (fs::exists(path, code) && static_cast<std::int64_t>(ob::Files::LengthOrZero(path)) == Received()) {
            Report(progress);
            co_return;
        }
        Reset();
    }

    const bool owned = OwnerGiven(owner);
    int failures = 0;
    while (!Complete() && failures < MaxFailedAttempts) {
        if (owned && !OwnerLive(owner)) {
            error = std::string(CancelledText);
            co_return;
        }
        // The file's length is compared with the received count before every request. With 4000
        // received, a file of 4600 bytes is cut back to 4000, one of 3000 is discarded, and one of
        // 4000 is continued. Bytes on disk with nothing received are discarded as well.
        const auto onDisk = static_cast<std::int64_t>(ob::Files::LengthOrZero(path));
        if (onDisk > Received() && Received() > 0) {
            // An answer nobody judged (a Download stopped mid-request) follows the kept bytes: it goes.
            pendingWrite = ob::TaskPool::Instance().Run([self, kept = Received()](std::stop_token) {
                // With accepted false the last three arguments are not used; the call only cuts
                // the file back to the kept length.
                self->StoreResponse(kept, false, false, -1, std::nullopt);
            });
            while (!pendingWrite.IsDone()) {
                co_await ob::WaitNextFrame{};
            }
            if (const ob::Task<void> finished = std::exchange(pendingWrite, {}); finished.IsFaulted()) {
                try {
                    finished.TakeResult();
                } catch (...) {
                    error = std::string(WriteFailedText) + InnermostMessage(std::current_exception());
                    co_return;
                }
            }
        } else if (onDisk != Received()) {
            Reset();
        }
        if (Received() > 0 && !etag) {
            // Without a strong validator a later range could come from another version of the
            // file: start again and take it whole in one request.
            Reset();
            // Stays set through later turns, so no Range header is sent again. A whole answer that
            // breaks off without a strong validator comes back through this branch and starts from
            // the first byte.
            fullRequest = true;
        }
        const std::int64_t offset = Received();
        // The end is inclusive, as in the Range header. With a chunk of 1000, offset 2000, limit
        // 10000 and a known total of 2500, it is first 2999 and then 2499, which asks for the last
        // 500 bytes.
        std::int64_t end = std::min(limit - 1, offset + ChunkBytes - 1);
        if (Total() >= 0) {
            end = std::min(end, Total() - 1);
        }
        if (!IsAbsoluteHttpUrl(url)) {
            error = std::string(InvalidUrlText);
            co_return;
        }
        {
            // The answer is written straight into the partial file, so only a plain file of our own
            // may be there (a link or a pipe would take the bytes elsewhere or hold the writer).
            std::error_code code;
            // symlink_status looks at the link itself rather than its target, so a link is refused
            // even when it leads to a regular file. A path with nothing there passes.
            const fs::file_status status = fs::symlink_status(path, code);
            if (fs::exists(status) && !fs::is_regular_file(status)) {
                error = std::string(WriteFailedText) + path.filename().string() + " is not a regular file";
                co_return;
            }
        }

        auto request = ob::HttpRequest::Create(url);
        // The answer goes after the kept bytes; the store keeps it or cuts it off again once its
        // headers and length are judged. A whole answer (200) is as welcome as a range: the store
        // makes it the file, so that nothing is fetched twice.
        request->SetFileSink(path, true, limit);
        request->AcceptWholeBodyForRange();
        // Offsets and lengths are counted in bytes of the file, so a compressed body would not fit
        // them. Validate refuses one that comes anyway.
        request->SetHeader("Accept-Encoding", "identity");
        if (!fullRequest) {
            request->SetHeader("Range", "bytes=" + std::to_string(offset) + "-" + std::to_string(end));
            if (offset > 0) {
                // If the file has changed, the server answers with the whole new file and status
                // 200 instead of a range. The etag is set here, because the check above discards
                // received bytes that have none.
                request->SetHeader("If-Range", *etag);
            }
        }
        // Held weakly: it lets a later Download abort this request if someone still holds it,
        // without keeping it alive.
        inFlight = request;
        if (activeRequest) {
            activeRequest(request);
        }
        Report(progress);

        WebRequestPolicy::ProgressCallback onProgress;
        if (progress) {
            // The whole size comes from Content-Range if there is one, from Content-Length only
            // for a 200, since for a 206 that is the length of the part, and otherwise from the
            // total known beforehand.
            onProgress = [progress, offset, knownTotal = Total()](ob::HttpRequest& running) {
                const int status = running.StatusCode();
                std::int64_t whole = knownTotal;
                std::int64_t first = 0;
                std::int64_t last = 0;
                std::int64_t rangeTotal = 0;
                std::int64_t length = 0;
                if (const auto range = running.ResponseHeader("Content-Range");
                    range && TryContentRange(*range, first, last, rangeTotal)) {
                    whole = rangeTotal;
                } else if (const auto header = running.ResponseHeader("Content-Length");
                           status == 200 && header && TryLength(*header, length)) {
                    whole = length;
                }
                if (whole <= 0) {
                    return;
                }
                // A 200 begins at the first byte, so the kept bytes do not count. With offset 4000
                // and 1000 bytes arrived of 10000, a 206 shows 0.5 and a 200 shows 0.1.
                const std::int64_t start = status == 200 ? 0 : offset;
                const double share = static_cast<double>(start + running.BytesReceived()) / static_cast<double>(whole);
                progress(static_cast<float>(std::clamp(share, 0.0, 1.0)));
            };
        }
        co_await WebRequestPolicy::Send(request, owner, timeoutSeconds, idleSeconds, static_cast<std::uint64_t>(limit),
                                        std::move(onProgress));

        // Everything needed later is copied out now, because the request is released before its
        // answer is judged.
        const Response response = ReadResponse(*request);
        const bool succeeded = WebRequestPolicy::Succeeded(request);
        const bool transient = IsTransient(request);
        std::optional<std::string> requestFailure;
        if (!succeeded) {
            requestFailure = WebRequestPolicy::Error(request);
        }
        if (activeRequest) {
            // Null tells the caller that no request is running any more.
            activeRequest(nullptr);
        }
        request.reset();

        // The server has no such range, so the kept bytes do not fit its file. Reset also removes
        // whatever body this answer added. The next attempt starts at zero without a wait, but it
        // counts as a failure.
        if (response.Status == 416) {
            Reset();
            ++failures;
            error = std::string(RangeInvalidText);
            continue;
        }

        // What the answer added after the kept bytes (negative if someone shortened the file meanwhile).
        const std::int64_t bytes = static_cast<std::int64_t>(ob::Files::LengthOrZero(path)) - offset;
        std::int64_t declaredTotal = -1;
        std::int64_t expected = -1;
        const std::optional<std::string> invalid =
            Validate(response, offset, end, limit, std::max<std::int64_t>(bytes, 0), declaredTotal, expected);
        // The request itself need not have succeeded. If the connection broke after 600 of 1000
        // bytes and the headers are valid, those 600 are kept and the next range starts after
        // them.
        const bool accepted = !invalid && bytes > 0;
        std::error_code code;
        // A refused answer needs the store as well, to cut off its bytes or to remove an empty
        // file left at offset 0. It is skipped when the answer added nothing to the kept bytes.
        if (accepted || bytes != 0 || (offset == 0 && fs::exists(fs::symlink_status(path, code)))) {
            const bool replace = response.Status == 200;
            std::optional<std::string> strong = StrongETag(response.ETag);
            pendingWrite = ob::TaskPool::Instance().Run(
                [self, offset, accepted, replace, declaredTotal, strong = std::move(strong)](std::stop_token) {
                    self->StoreResponse(offset, accepted, replace, declaredTotal, strong);
                });
            while (!pendingWrite.IsDone()) {
                co_await ob::WaitNextFrame{};
            }
            const ob::Task<void> finished = std::exchange(pendingWrite, {});
            if (finished.IsFaulted()) {
                try {
                    // Rethrows what the task threw. A hash mismatch and a write failure both end
                    // the download here without another attempt.
                    finished.TakeResult();
                } catch (const HashMismatch&) {
                    ob::Log::Warning("maps", "{} does not match the catalogue's SHA-256; it is fetched anew next time",
                                     path.filename().string());
                    error = std::string(HashMismatchText);
                    co_return;
                } catch (...) {
                    error = std::string(WriteFailedText) + InnermostMessage(std::current_exception());
                    co_return;
                }
            }
        }
        if (accepted) {
            Report(progress);
            if (Complete()) {
                error.reset();
                co_return;
            }
            // The range arrived in full, so the next one is requested at once and earlier failures
            // are forgotten. An accepted but short answer falls through and counts as a failure,
            // although its bytes stay.
            if (succeeded && bytes == expected) {
                failures = 0;
                error.reset();
                continue;
            }
        }

        // A failed attempt: what arrived and validated is kept, the rest is asked for again.
        error = invalid ? *invalid : requestFailure ? *requestFailure : std::string(IncompleteText);
        ++failures;
        if (owned && !OwnerLive(owner)) {
            // Cancelled mid-request: no retry, no wait.
            error = std::string(CancelledText);
            co_return;
        }
        // A refusal such as 404 ends the download. A 200 or 206 that broke off or did not validate
        // is tried again.
        if (!transient && response.Status != 200 && response.Status != 206) {
            co_return;
        }
        // The wait grows with each failure in a row: a delay of 2 seconds gives 2, then 4. After
        // the last permitted attempt there is no wait.
        if (failures < MaxFailedAttempts && retryDelaySeconds > 0) {
            co_await ob::WaitRealSeconds{static_cast<float>(retryDelaySeconds * failures)};
        }
    }
}

// Returns the reason for refusing the answer, or nothing if it may be stored. It changes no
// member; the total and the expected body length go out through the references. Fewer bytes than
// expected are not an error here, which is what lets a broken transfer be continued.
std::optional<std::string> ResumableMapFile::Validate(const Response& response, std::int64_t offset, std::int64_t end,
                                                      std::int64_t limit, std::int64_t bytes, std::int64_t& totalOut,
                                                      std::int64_t& expectedOut) const {
    totalOut = -1;
    expectedOut = -1;
    if (response.Encoding && !response.Encoding->empty() && !EqualsIgnoreCase(*response.Encoding, "identity")) {
        return std::string(EncodedText);
    }
    if (response.Status == 200) {
        std::int64_t length = 0;
        // Without a length there would be no total by which to tell a complete file from a broken
        // one.
        if (!response.Length || !TryLength(*response.Length, length)) {
            return std::string(NoSizeText);
        }
        totalOut = expectedOut = length;
    } else if (response.Status == 206) {
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::int64_t rangeTotal = 0;
        // The range must begin exactly at the kept bytes, or the file would get a gap or an
        // overlap. It may end earlier than asked, but not later.
        if (!response.Range || !TryContentRange(*response.Range, first, last, rangeTotal) || first != offset ||
            last > end) {
            return std::string(UnexpectedRangeText);
        }
        // Both ends are inclusive: "bytes 2000-2499/2500" at offset 2000 gives 500 expected bytes
        // and a total of 2500.
        expectedOut = last - offset + 1;
        totalOut = rangeTotal;
        // Bytes are joined to kept ones only if the strong validator and the total are both
        // unchanged; a missing validator counts as a change. At offset 0 there is nothing to
        // match.
        if (offset > 0 && (StrongETag(response.ETag) != etag || rangeTotal != Total())) {
            return std::string(ChangedText);
        }
        std::int64_t length = 0;
        // A range answer may omit Content-Length, but if it is given it must agree with the range.
        if (response.Length && (!TryLength(*response.Length, length) || length != expectedOut)) {
            return std::string(LengthInconsistentText);
        }
    } else {
        return "HTTP " + std::to_string(response.Status) + ": map data was not received.";
    }
    if (totalOut <= 0 || totalOut > limit || bytes > limit || bytes > expectedOut) {
        return std::string(OversizeText);
    }
    return std::nullopt;
}

bool ResumableMapFile::TryContentRange(std::string_view value, std::int64_t& start, std::int64_t& end,
                                       std::int64_t& totalOut) {
    constexpr std::string_view Unit = "bytes ";
    if (value.size() <= Unit.size() || !EqualsIgnoreCase(value.substr(0, Unit.size()), Unit)) {
        return false;
    }
    const std::string_view rest = value.substr(Unit.size());
    // In "2000-2499/2500" the dash is at 4 and the slash at 9, so the second number is 9 - 4 - 1 =
    // 4 characters long.
    const std::size_t dash = rest.find('-');
    const std::size_t slash = rest.find('/');
    // The "-" at least one character in, and at least one character between it and the "/".
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash < 1 || slash < dash + 2) {
        return false;
    }
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t whole = 0;
    if (!TryDecimal(rest.substr(0, dash), first) || !TryDecimal(rest.substr(dash + 1, slash - dash - 1), last) ||
        !TryLength(rest.substr(slash + 1), whole)) {
        return false;
    }
    // The last position is inclusive and counted from zero, so it has to be below the total.
    if (first > last || last >= whole) {
        return false;
    }
    start = first;
    end = last;
    totalOut = whole;
    return true;
}

std::optional<std::string> ResumableMapFile::StrongETag(const std::optional<std::string>& value) {
    // A weak validator such as W/"abc" starts with W and is refused: it promises equivalent
    // content, not identical bytes, which joining ranges requires.
    if (value && value->size() >= 2 && value->front() == '"' && value->back() == '"') {
        return value;
    }
    return std::nullopt;
}

bool ResumableMapFile::TryLength(std::string_view value, std::int64_t& length) {
    std::int64_t parsed = 0;
    // Zero is refused too, so an empty file cannot be a valid answer. The output keeps its value
    // on failure.
    if (!TryDecimal(value, parsed) || parsed <= 0) {
        return false;
    }
    length = parsed;
    return true;
}

// Runs on the task pool, and what it throws reaches Download through the task. The kept argument
// is the file length before the request, so the answer's bytes begin at that position.
void ResumableMapFile::StoreResponse(std::int64_t kept, bool accepted, bool replace, std::int64_t declaredTotal,
                                     std::optional<std::string> validator) {
    if (!accepted) {
        // Exactly the kept bytes stay; when they cannot, none do (a file with bytes nobody vouched
        // for must never be resumed).
        std::error_code code;
        // Some of the kept bytes are gone, so there is nothing to cut back to. This starts over
        // without an exception, and Download goes on from offset 0.
        if (static_cast<std::int64_t>(ob::Files::LengthOrZero(path)) < kept) {
            Reset();
            return;
        }
        if (kept == 0) {
            // Nothing kept: no file either, as before the request.
            fs::remove(path, code);
        } else {
            fs::resize_file(path, static_cast<std::uintmax_t>(kept), code);
        }
        if (code) {
            Reset();
            throw std::runtime_error("Cannot cut back " + path.filename().string() + ": " + code.message());
        }
        received.store(kept, std::memory_order_release);
        return;
    }
    // Cleared before the other values change, so that complete is not read as true while the total
    // and the length are being replaced.
    complete.store(false, std::memory_order_release);
    etag = std::move(validator);
    total.store(declaredTotal, std::memory_order_release);
    // With nothing kept, the whole answer already is the file and needs no copy.
    if (replace && kept > 0) {
        // A whole answer lies after bytes of another version: it alone becomes the file, copied out
        // and moved over it in one step (rare: the server changed the file or ignores ranges).
        const fs::path responsePath = ResponsePath();
        std::string failure;
        std::error_code code;
        fs::remove(responsePath, code);
        ob::Files::AppendFile output;
        // Each step runs only if the one before succeeded, and the old file stays untouched until
        // the move. With 4000 kept bytes in a file of 14000, the last 10000 are copied out and
        // become the file.
        const bool moved = output.Open(responsePath, failure) &&
                           output.AppendFrom(path, static_cast<std::uint64_t>(kept), failure) &&
                           output.Close(failure) && ob::Files::MoveFileReplacing(responsePath, path, failure);
        if (!moved) {
            fs::remove(responsePath, code);
            // The etag and total already describe the new version while the file still begins with
            // old bytes, so neither can be kept.
            Reset();
            throw std::runtime_error(failure);
        }
    }
    // Received is the file's real length, so that the next attempt continues after the bytes that
    // did reach the disk.
    received.store(static_cast<std::int64_t>(ob::Files::LengthOrZero(path)), std::memory_order_release);
    const std::int64_t length = Received();
    complete.store(length == Total(), std::memory_order_release);
    if (length > Total()) {
        throw std::runtime_error(std::string(ExceedsExpectedText));
    }
    // The digest covers the whole file, so it can be checked only after the last range. Without an
    // expected digest, a matching length is enough.
    if (Complete() && expectedSha256) {
        ob::Crypto::Sha256Digest digest{};
        std::string failure;
        if (!ob::Crypto::Sha256File(path, digest, failure)) {
            throw std::runtime_error(failure);
        }
        if (digest != *expectedSha256) {
            // Reset comes before the throw, so the next Download fetches everything anew instead
            // of finding a complete file with the wrong content.
            Reset();
            throw HashMismatch();
        }
    }
}
