/*
 * Finds, parses and caches the key pair of protected maps in one function-local state. Get answers
 * from the cache, or resolves the path through KeyFile and parses it with ReadFile. Only a
 * successful parse is cached, so after a failure the next call reads the file, and logs, again.
 */
#include "maps/MapBundleKey.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct KeyState {
    fs::path file;
    std::optional<MapBundleKey::Key> key;
};

KeyState& State() {
    static KeyState state;
    return state;
}

std::string_view Trim(std::string_view text) {
    // The carriage return counts as space because getline splits at the line feed only; a file
    // with Windows line ends still parses.
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

void MapBundleKey::SetKeyFile(fs::path path) {
    State().file = std::move(path);
    // A cached pair would hide the new path, since Get looks at the cache first.
    State().key.reset();
}

fs::path MapBundleKey::KeyFile() {
    if (!State().file.empty()) {
        return State().file;
    }
    const fs::path data = ob::Engine::HasInstance() ? ob::Engine::Instance().Options().dataDir : fs::path();
    // Empty when there is no engine or it has no data folder; Get reports that case with its own
    // reason.
    return data.empty() ? fs::path() : data / DefaultFileName;
}

std::optional<MapBundleKey::Key> MapBundleKey::Get() {
    KeyState& state = State();
    if (state.key) {
        return state.key;
    }
    const fs::path file = KeyFile();
    Key key;
    std::string error;
    if (file.empty()) {
        error = "no data folder to look in";
    } else if (ReadFile(file, key, error)) {
        state.key = key;
        return state.key;
    }
    ob::Log::Error("Maps", "protected maps cannot be opened: no key from \"{}\": {}", file.string(), error);
    return std::nullopt;
}

bool MapBundleKey::ReadFile(const fs::path& path, Key& out, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = "the key file is missing";
        return false;
    }
    const auto size = fs::file_size(path, ec);
    // An oversized file is refused before it is read into memory.
    if (ec || size > MaxFileBytes) {
        error = ec ? "the key file cannot be read" : "the key file is too large";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        error = "the key file cannot be read";
        return false;
    }
    std::istringstream lines(text);
    std::string key, iv;
    std::getline(lines, key);
    std::getline(lines, iv);
    // Parsed into a local, so that out keeps its former value unless both lines are valid.
    Key parsed;
    if (!ob::Crypto::TryParseHex(Trim(key), parsed.key) || !ob::Crypto::TryParseHex(Trim(iv), parsed.iv)) {
        error = "the key file is not two lines of 32 hex digits (key, then IV)";
        return false;
    }
    out = parsed;
    return true;
}

void MapBundleKey::Reset() { State() = KeyState{}; }
