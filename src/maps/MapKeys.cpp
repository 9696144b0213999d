/*
 * Builds the settings keys of a map: "abc" gives "Map:abc", "Map:abc:Version" and
 * "Map:abc:AlertPowerful".
 */
#include "maps/MapKeys.h"

namespace MapKeys {

std::string Downloaded(std::string_view id) {
    std::string key(Prefix);
    key += id;
    return key;
}

std::string Version(std::string_view id) { return Downloaded(id) + ":Version"; }

std::string AlertPowerful(std::string_view id) { return Downloaded(id) + ":AlertPowerful"; }

} // namespace MapKeys
