/*
 * Loads XML text into a pugixml document under a size limit and looks elements up by name.
 * ParseFile reads the bytes and hands them to Parse, which empties the document again on failure,
 * so a later FirstElementText finds nothing instead of stale content.
 */
#include "maps/MapXmlReader.h"

#include "platform/core/Files.h"

#include <pugixml.hpp>

#include <fstream>
#include <system_error>

namespace {

// Stops the document walk at the first element of the wanted name.
struct FirstNamed final : pugi::xml_tree_walker {
    explicit FirstNamed(std::string_view wanted) : name(wanted) {}
    bool for_each(pugi::xml_node& node) override {
        if (node.type() == pugi::node_element && name == node.name()) {
            found = node;
            return false;
        }
        return true;
    }
    std::string_view name;
    pugi::xml_node found;
};

struct DocumentTypeFinder final : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node& node) override {
        // Overwritten at each node, yet a hit is kept because returning false ends the walk there.
        seen = node.type() == pugi::node_doctype;
        return !seen;
    }
    bool seen = false;
};

} // namespace

MapXmlReader::MapXmlReader() : document(std::make_unique<pugi::xml_document>()) {}

MapXmlReader::~MapXmlReader() = default;

bool MapXmlReader::Parse(std::string_view text, std::string& error) {
    document->reset();
    if (text.size() > MaximumBytes) {
        error = TooLargeText;
        return false;
    }
    // The declaration is kept as a node (parse_doctype) so that it is seen and refused, instead of
    // being skipped quietly; pugixml itself never expands declared entities.
    const pugi::xml_parse_result result =
        document->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype);
    // A malformed declaration stops the parser with its own status and may leave no node for the
    // finder below, so it is caught here.
    if (result.status == pugi::status_bad_doctype) {
        document->reset();
        error = DocumentTypeText;
        return false;
    }
    // Searched before the general result is tested, so that a declaration found ahead of a later
    // syntax error is still the reason reported.
    DocumentTypeFinder finder;
    document->traverse(finder);
    if (finder.seen) {
        document->reset();
        error = DocumentTypeText;
        return false;
    }
    if (!result || !document->document_element()) {
        document->reset();
        error = NotXmlText;
        return false;
    }
    return true;
}

bool MapXmlReader::ParseFile(const std::filesystem::path& path, std::string& error) {
    document->reset();
    std::error_code code;
    if (ob::Files::IsLink(path) || !std::filesystem::is_regular_file(path, code)) {
        error = UnreadableText;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    // The extra byte exposes an oversized file: 1048577 bytes reach Parse and fail its limit,
    // where a buffer of exactly the limit would cut the file short unnoticed.
    std::string text(MaximumBytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // A file shorter than the buffer sets the end-of-file and fail bits, which is the normal case;
    // only the bad bit means a read error.
    if (in.bad()) {
        error = UnreadableText;
        return false;
    }
    text.resize(std::size_t(in.gcount()));
    return Parse(text, error);
}

std::optional<std::string> MapXmlReader::FirstElementText(std::string_view name) const {
    FirstNamed walker(name);
    document->traverse(walker);
    if (!walker.found) {
        return std::nullopt;
    }
    return std::string(walker.found.text().get());
}
