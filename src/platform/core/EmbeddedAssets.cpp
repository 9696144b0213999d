/*
 * Looks up built-in files by scanning a table up to its null path.
 */
#include "platform/core/EmbeddedAssets.h"

namespace ob::EmbeddedAssets {

std::optional<std::string_view> Find(std::string_view path) {
    for (const detail::EmbeddedFile* f = detail::embeddedFiles; f->path != nullptr; ++f) {
        if (path == f->path) {
            return std::string_view(f->data, f->size);
        }
    }
    return std::nullopt;
}

std::vector<std::string> List(std::string_view folder) {
    std::vector<std::string> paths;
    for (const detail::EmbeddedFile* f = detail::embeddedFiles; f->path != nullptr; ++f) {
        std::string_view p = f->path;
        // A plain text prefix, so without the trailing slash "cars" would also match "carset/a"; a
        // path equal to `folder` is left out.
        if (p.size() > folder.size() && p.substr(0, folder.size()) == folder) {
            paths.emplace_back(p);
        }
    }
    return paths;
}

} // namespace ob::EmbeddedAssets
