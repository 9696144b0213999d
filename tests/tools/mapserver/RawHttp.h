/*
 * A small blocking HTTP client on POSIX sockets. RawRequest connects, sends, collects bytes until
 * the connection ends and then splits them into status, headers and body. Socket failures leave
 * defaults in the returned RawAnswer: connected is false if there was no connection, and status
 * stays 0 if no complete header block came.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ob::mapserver::test {

// A byte-exact HTTP/1.1 exchange over one connection to the loopback server: the request goes out
// as written (no client library normalises the path, adds "Accept-Encoding" or decodes a body), and
// the answer is read until the server closes, so a cut body shows as short.
struct RawAnswer {
    bool connected = false;
    int status = 0;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;

    // Gives an empty string both for a missing header and for an empty one; Has() tells them
    // apart.
    std::string Header(const std::string& lowerName) const {
        const auto found = headers.find(lowerName);
        return found == headers.end() ? std::string() : found->second;
    }
    bool Has(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
};

// Longest a test waits for a byte from the server before giving up on the exchange.
constexpr int RawReceiveTimeoutSeconds = 20;

inline RawAnswer RawRequest(int port, const std::string& method, const std::string& target,
                            const std::vector<std::pair<std::string, std::string>>& headers = {},
                            const std::string& body = {}) {
    RawAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return answer;
    }
    // Limits each single recv, not the exchange as a whole.
    timeval timeout{RawReceiveTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return answer;
    }
    answer.connected = true;
    // The read loop below ends when the server closes, so without "Connection: close" a kept-open
    // connection would cost the full timeout.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
    }
    if (!body.empty()) {
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    for (std::size_t sent = 0; sent < request.size();) {
        // May take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
        // error return instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string received;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        // Zero is an orderly close, a negative value an error or timeout; either way the bytes
        // received so far are kept.
        if (n <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto headerEnd = received.find("\r\n\r\n");
    if (headerEnd == std::string::npos || received.size() < 12) {
        return answer;
    }
    // In "HTTP/1.1 206" the code starts at offset 9 and ends at 12, which is why shorter input is
    // turned away above.
    answer.status = std::stoi(received.substr(9, 3));
    std::size_t line = received.find("\r\n") + 2;
    // The last header's line break is the first half of the blank-line marker at headerEnd, so the
    // search for it succeeds.
    while (line < headerEnd) {
        const auto next = received.find("\r\n", line);
        const std::string text = received.substr(line, next - line);
        const auto colon = text.find(':');
        if (colon != std::string::npos) {
            std::string name = text.substr(0, colon);
            for (char& c : name) {
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            }
            const auto valueStart = text.find_first_not_of(' ', colon + 1);
            // A repeated header keeps its last value.
            answer.headers[name] = valueStart == std::string::npos ? std::string() : text.substr(valueStart);
        }
        line = next + 2;
    }
    answer.body = received.substr(headerEnd + 4);
    return answer;
}

} // namespace ob::mapserver::test
