#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
}

// The one reader of a player map's "map.xml", for the installer and for the map list alike. The file
// comes from someone else's archive, so it is held to MaximumBytes, and a document type declaration
// is refused outright: no entity declaration, internal or external, ever reaches the parser's
// output, and nothing outside the text is ever opened.
class MapXmlReader {
public:
    static constexpr std::size_t MaximumBytes = 1048576;

    static constexpr std::string_view DocumentTypeText = "map.xml must not declare a document type.";
    static constexpr std::string_view TooLargeText = "map.xml is too large.";
    static constexpr std::string_view NotXmlText = "map.xml is not valid XML.";
    static constexpr std::string_view UnreadableText = "map.xml cannot be read.";

    MapXmlReader();
    ~MapXmlReader();
    MapXmlReader(const MapXmlReader&) = delete;
    MapXmlReader& operator=(const MapXmlReader&) = delete;

    // Parses `text`; false with the reason for a document over MaximumBytes, one that declares a
    // document type, or one that is not well-formed XML.
    bool Parse(std::string_view text, std::string& error);
    // Reads and parses a regular file (never through a link), reading no more than MaximumBytes + 1.
    bool ParseFile(const std::filesystem::path& path, std::string& error);
    // The text of the first element named `name` anywhere in the document, in document order;
    // none when there is no such element. An element without text gives "".
    std::optional<std::string> FirstElementText(std::string_view name) const;

private:
    std::unique_ptr<pugi::xml_document> document;
};
