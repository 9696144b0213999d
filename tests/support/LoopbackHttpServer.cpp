/*
 * Runs a cpp-httplib server on a background thread and answers requests from tables of handlers
 * keyed by exact path. Catch-all GET and POST routes lead to Dispatch, which counts the request,
 * copies the handler out under `mutex` and runs it unlocked. The Serve functions register
 * ready-made handlers: ServeBytes and ServeFile hand a reader to ServeRanged, which turns the
 * Range header into a status, headers and a streamed body. A second mutex with its condition
 * variable lets the destructor wake stalled answers before it joins the thread.
 */
#include "support/LoopbackHttpServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace ob::test {
namespace {

// Plain pointers with no destructor: whoever receives this frees `key` and `certificate`, while
// `pem` is an independent copy.
struct KeyAndCertificate {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    std::string pem;
};

// A self-signed certificate valid for 127.0.0.1 and localhost, so that a client verifying host
// names accepts it once told to trust it.
KeyAndCertificate MakeSelfSignedCertificate() {
    KeyAndCertificate made;
    made.key = EVP_EC_gen("P-256");
    made.certificate = X509_new();
    if (made.key == nullptr || made.certificate == nullptr) {
        throw std::runtime_error("cannot make a test certificate");
    }
    X509* cert = made.certificate;
    // The field counts from zero, so 2 means X.509 version 3, which the extensions added below
    // require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert),
                     static_cast<long>(std::chrono::system_clock::now().time_since_epoch().count() & 0x7fffffff));
    // Starts one hour in the past, so a client clock slightly behind still finds it valid; it ends
    // 24 hours from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, made.key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    // Host name checks match the subject alternative names, where an address needs an IP entry and
    // a name a DNS one. CA:TRUE lets the certificate serve as its own trust anchor.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because the signature covers the fields and extensions set above; a later
    // change would invalidate it.
    if (X509_sign(cert, made.key, EVP_sha256()) == 0) {
        throw std::runtime_error("cannot sign a test certificate");
    }
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own memory, so the text is copied before the BIO is freed.
    made.pem.assign(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return made;
}

// Accepts decimal digits that fill the whole text. A sign, a space, an overflow or a trailing
// character gives false; with "12x" `value` has already become 12, so it must not be used after a
// failure.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Size of the writes in which ranged content is handed to the socket.
constexpr std::uint64_t ServeChunkBytes = 256 * 1024;

} // namespace

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(Options{}) {}

LoopbackHttpServer::LoopbackHttpServer(Options options) : tls(options.tls) {
    if (tls) {
        KeyAndCertificate made = MakeSelfSignedCertificate();
        certificatePem = made.pem;
        server = std::make_unique<httplib::SSLServer>(made.certificate, made.key);
        X509_free(made.certificate); // the server's SSL context holds its own references
        EVP_PKEY_free(made.key);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid()) {
        throw std::runtime_error("cannot create the loopback HTTP server");
    }
    // Real servers keep connections for many requests; the library's default of 5 would make
    // range-download tests and benchmarks reconnect all the time.
    server->set_keep_alive_max_count(1000);
    // Headers and body leave in separate writes; with Nagle's algorithm each small response would
    // wait for the client's delayed acknowledgement.
    server->set_tcp_nodelay(true);
    // The library's routes are complete before listening starts; handlers added later change just
    // our own maps, under `mutex`.
    server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Dispatch(getHandlers, request, response);
    });
    server->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Dispatch(postHandlers, request, response);
    });
    // Binding here rather than on the thread makes the port known before the constructor returns,
    // and a failure throws while there is no thread to join.
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        throw std::runtime_error("cannot bind the loopback HTTP server");
    }
    thread = std::thread([this] { server->listen_after_bind(); });
    // Waits up to about five seconds for the accept loop to run, so that the destructor's stop()
    // finds a running server.
    for (int i = 0; i < 5000 && !server->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackHttpServer::~LoopbackHttpServer() {
    {
        // Set under `stopMutex`, so the change cannot slip between a waiter's check of `stopping`
        // and its going to sleep, which would lose the wake-up.
        std::lock_guard lock(stopMutex);
        stopping = true;
    }
    stopSignal.notify_all();
    server->stop();
    if (thread.joinable()) {
        thread.join();
    }
}

std::string LoopbackHttpServer::Url(std::string_view path) const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + std::string(path);
}

void LoopbackHttpServer::Get(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex);
    getHandlers[path] = std::move(handler);
}

void LoopbackHttpServer::Post(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex);
    postHandlers[path] = std::move(handler);
}

// GET, HEAD and POST share one count per path, and requests answered 404 are included.
int LoopbackHttpServer::RequestCount(const std::string& path) const {
    std::lock_guard lock(mutex);
    const auto found = requestCounts.find(path);
    return found == requestCounts.end() ? 0 : found->second;
}

void LoopbackHttpServer::Dispatch(const std::map<std::string, Handler>& table, const httplib::Request& request,
                                  httplib::Response& response) {
    // cpp-httplib would slice the body by the Range header again after the handler has; the
    // request object is the server's own, non-const one, so dropping its parsed ranges is sound.
    const_cast<httplib::Request&>(request).ranges.clear();
    Handler handler;
    {
        // `table` refers to a live map, so it is read under the lock. Copying the handler lets it
        // run unlocked: it may call Get or RequestCount itself, and replacing it meanwhile does
        // not destroy the one running.
        std::lock_guard lock(mutex);
        ++requestCounts[request.path];
        const auto found = table.find(request.path);
        if (found != table.end()) {
            handler = found->second;
        }
    }
    if (!handler) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    handler(request, response);
}

// The outputs are written on the true paths alone, so after false the caller's defaults stand. An
// unsatisfiable range still sets the bounds: "bytes=150-" on 100 bytes gives first 150 and last
// 99, so `satisfiable` must be checked before computing a length.
bool LoopbackHttpServer::ParseRange(std::string_view value, std::uint64_t size, bool& satisfiable, std::uint64_t& first,
                                    std::uint64_t& last) {
    constexpr std::string_view unit = "bytes=";
    if (value.substr(0, unit.size()) != unit || value.find(',') != std::string_view::npos) {
        return false;
    }
    value.remove_prefix(unit.size());
    const auto dash = value.find('-');
    if (dash == std::string_view::npos) {
        return false;
    }
    const std::string_view from = value.substr(0, dash);
    const std::string_view to = value.substr(dash + 1);
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    // Suffix form, the last b bytes: with size 100, "bytes=-30" gives 70 to 99 and "bytes=-500" is
    // clamped to 0 to 99. "bytes=-0" is unsatisfiable.
    if (from.empty()) {
        if (!ParseNumber(to, b)) {
            return false;
        }
        satisfiable = b > 0 && size > 0;
        first = b >= size ? 0 : size - b;
        last = size == 0 ? 0 : size - 1;
        return true;
    }
    if (!ParseNumber(from, a) || (!to.empty() && (!ParseNumber(to, b) || b < a))) {
        return false;
    }
    satisfiable = a < size;
    first = a;
    // An open or overlong end stops at the last byte: with size 100, "bytes=90-200" becomes 90 to
    // 99. The zero check keeps size - 1 from wrapping round.
    last = to.empty() || b >= size ? (size == 0 ? 0 : size - 1) : b;
    return true;
}

void LoopbackHttpServer::ServeRanged(const std::string& path, std::uint64_t size, RangeReader reader,
                                     std::string contentType) {
    // The handler is copied for each request, so the copies share one reader. Several server
    // threads may call it at once, so a reader must guard any state it changes.
    auto shared = std::make_shared<RangeReader>(std::move(reader));
    Get(path, [size, shared, contentType](const httplib::Request& request, httplib::Response& response) {
        std::uint64_t first = 0;
        std::uint64_t last = size == 0 ? 0 : size - 1;
        bool satisfiable = true;
        bool ranged = request.has_header("Range") &&
                      ParseRange(request.get_header_value("Range"), size, satisfiable, first, last);
        response.set_header("Accept-Ranges", "bytes");
        if (ranged && !satisfiable) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        std::uint64_t length = size;
        if (ranged) {
            response.status = 206;
            length = last - first + 1;
            response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                     std::to_string(size));
        } else {
            response.status = 200;
        }
        if (length == 0) {
            response.set_content("", contentType);
            return;
        }
        response.set_content_provider(length, contentType,
                                      [shared, first](std::size_t offset, std::size_t left, httplib::DataSink& sink) {
                                          // `offset` counts from the start of this body, and
                                          // `first` turns it into a resource position: for
                                          // "bytes=1000-1999" the first call reads at 1000.
                                          const std::uint64_t chunk = std::min<std::uint64_t>(left, ServeChunkBytes);
                                          return (*shared)(first + offset, chunk, sink);
                                      });
    });
}

void LoopbackHttpServer::ServeBytes(const std::string& path, std::string bytes, std::string contentType) {
    // The reader's copy of this pointer keeps the buffer alive while the handler or a body being
    // sent needs it.
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    ServeRanged(
        path, shared->size(),
        [shared](std::uint64_t offset, std::uint64_t length, httplib::DataSink& sink) {
            return sink.write(shared->data() + offset, length);
        },
        std::move(contentType));
}

void LoopbackHttpServer::ServeFile(const std::string& path, const std::filesystem::path& file) {
    // The size is fixed at registration, and a missing file throws here. If the file shrinks
    // later, pread finds nothing past its end and the connection is cut.
    const std::uint64_t size = std::filesystem::file_size(file);
    ServeRanged(path, size, [file](std::uint64_t offset, std::uint64_t length, httplib::DataSink& sink) {
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            return false;
        }
        std::vector<char> buffer(length);
        // A short read is fine, since the library asks for the rest from the new offset.
        const ssize_t got = ::pread(descriptor, buffer.data(), length, static_cast<off_t>(offset));
        ::close(descriptor);
        return got > 0 && sink.write(buffer.data(), static_cast<std::size_t>(got));
    });
}

void LoopbackHttpServer::ServeStall(const std::string& path, std::string firstBytes, std::int64_t announcedLength) {
    Get(path, [this, firstBytes, announcedLength](const httplib::Request&, httplib::Response& response) {
        auto stall = [this, firstBytes, sent = false](httplib::DataSink& sink) mutable {
            if (!sent && !firstBytes.empty()) {
                sent = true;
                if (!sink.write(firstBytes.data(), firstBytes.size())) {
                    return false;
                }
            }
            // Bounded so that a forgotten connection cannot hold a server thread forever.
            for (int i = 0; i < 600 && sink.is_writable(); ++i) {
                // 600 rounds of 0.05 s last about 30 s, and a client that has left is noticed at
                // the next round.
                if (WaitForStop(0.05)) {
                    break;
                }
            }
            // False ends the connection with the body incomplete, instead of closing it as a
            // finished response.
            return false;
        };
        if (announcedLength >= 0) {
            response.set_content_provider(
                static_cast<std::size_t>(announcedLength), "application/octet-stream",
                [stall](std::size_t, std::size_t, httplib::DataSink& sink) mutable { return stall(sink); });
        } else {
            response.set_chunked_content_provider(
                "application/octet-stream",
                [stall](std::size_t, httplib::DataSink& sink) mutable { return stall(sink); });
        }
    });
}

void LoopbackHttpServer::ServeRedirect(const std::string& path, std::string location, int status) {
    Get(path, [location, status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_header("Location", location);
    });
    Post(path, [location, status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_header("Location", location);
    });
}

bool LoopbackHttpServer::WaitForStop(double seconds) {
    std::unique_lock lock(stopMutex);
    // The predicate is checked before sleeping too, so a stop already signalled returns true at
    // once, and a spurious wake-up does not count as one.
    return stopSignal.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping.load(); });
}

} // namespace ob::test
