/*
 * Checks the rules by which the map catalogue is read, without a network, a screen or an engine.
 * Version numbers are parsed and compared first, since the check against the game's version and
 * the choice among a map's versions build on them. The remaining tests cover the order of the
 * list, which addresses may be downloaded from, and how a JSON version object becomes a list
 * entry. Most are tables of cases, so a new rule is usually one more row.
 */
#include "maps/MapLoaderManager.h"
#include "maps/MapVersionNumber.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using nlohmann::json;

TEST(MapCatalogueTest, VersionsParseAndCompareComponentByComponent) {
    struct Parse {
        const char* text;
        const char* written; // null: refused
    };
    // Two to four components of plain digits are accepted, with no signs, spaces or empty parts.
    // Writing the version back drops leading zeros, so "1.02" gives "1.2". The largest component
    // is 2147483647, the top of a signed 32-bit integer; one more is refused, not wrapped.
    const Parse parses[] = {
        {"1.2", "1.2"},
        {"1.2.3.4", "1.2.3.4"},
        {"0.0", "0.0"},
        {"1.02", "1.2"},
        {"1", nullptr},
        {"1.2.3.4.5", nullptr},
        {"", nullptr},
        {"1..2", nullptr},
        {"1.2.", nullptr},
        {".1.2", nullptr},
        {"-1.2", nullptr},
        {"1.a", nullptr},
        {" 1.2", nullptr},
        {"1.2 ", nullptr},
        {"+1.2", nullptr},
        {"1.2147483648", nullptr},
        {"1.2147483647", "1.2147483647"},
    };
    for (const Parse& p : parses) {
        const auto version = MapVersionNumber::TryParse(p.text);
        if (p.written == nullptr) {
            EXPECT_FALSE(version.has_value()) << p.text;
        } else {
            ASSERT_TRUE(version.has_value()) << p.text;
            EXPECT_EQ(version->ToString(), p.written);
        }
    }
    struct Order {
        const char* lower;
        const char* higher;
    };
    // Components compare as numbers, so 1.2 is below 1.10. When one version runs out first, the
    // shorter is lower, so 1.2 and 1.2.0 are not equal.
    const Order orders[] = {
        {"1.2", "1.2.0"}, {"1.2", "1.10"}, {"1.9.9", "2.0"}, {"1.2.0", "1.2.0.0"}, {"0.9", "1.0"}, {"1.0", "1.1"},
    };
    for (const Order& o : orders) {
        // The optionals are dereferenced unchecked, so texts in this table must be ones that
        // parse.
        EXPECT_LT(*MapVersionNumber::TryParse(o.lower), *MapVersionNumber::TryParse(o.higher))
            << o.lower << " < " << o.higher;
    }
    EXPECT_EQ(*MapVersionNumber::TryParse("1.02"), *MapVersionNumber::TryParse("1.2"));
}

TEST(MapCatalogueTest, CheckVersionMapRefusesOnlyVersionsAboveTheGame) {
    struct Case {
        const char* needed;
        bool runs;
    };
    const Case cases[] = {
        {"1.4.0", true},    {"1.3.9", true}, {"1.4.1", false}, {"2.0", false}, {"1.4", true},
        {"1.4.0.0", false}, {"", true},      {"any", true},    {"1", true},    {"1.5.a", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapLoaderManager::CheckVersionMap(c.needed, "1.4.0"), c.runs) << c.needed;
    }
}

TEST(MapCatalogueTest, GetLastVersionMapTakesTheNewestThatRuns) {
    // Against game 1.4.0 only a fits; b and c need 9.0 and 9.5.
    const json a = {{"MapVersion", "1.0"}, {"MinimalVersionGame", "1.0"}};
    const json b = {{"MapVersion", "2.0"}, {"MinimalVersionGame", "9.0"}};
    const json c = {{"MapVersion", "3.0"}, {"MinimalVersionGame", "9.5"}};
    struct Case {
        const char* name;
        json element;
        const char* chosen; // MapVersion of the choice; null: none
    };
    // A map is never dropped just because its versions are too new: a single one, or the last of
    // several, is still returned, and refusing to run it is left to the version check. Null comes
    // back only when there is no version to choose from.
    const Case cases[] = {
        {"one version, too new, is still the one", {{"versions", json::array({b})}}, "2.0"},
        {"[fits, too new] takes the one that fits", {{"versions", json::array({a, b})}}, "1.0"},
        {"none fits: the last", {{"versions", json::array({b, c})}}, "3.0"},
        {"object of versions, in order", {{"versions", {{"x", a}, {"y", b}}}}, "1.0"},
        {"no versions", json::object(), nullptr},
        {"empty versions", {{"versions", json::array()}}, nullptr},
        {"versions of the wrong type", {{"versions", "1.0"}}, nullptr},
    };
    for (const Case& k : cases) {
        const json* chosen = MapLoaderManager::GetLastVersionMap(k.element, "1.4.0");
        if (k.chosen == nullptr) {
            EXPECT_EQ(chosen, nullptr) << k.name;
        } else {
            ASSERT_NE(chosen, nullptr) << k.name;
            EXPECT_EQ((*chosen)["MapVersion"], k.chosen) << k.name;
        }
    }
}

// Entries with ForceIndex -1 are ordered by downloads, highest first, and ties keep their
// catalogue order. The others are then inserted at their index.
TEST(MapCatalogueTest, SortOrdersByDownloadsThenPlacesFixedIndices) {
    struct Entry {
        const char* id;
        int downloads;
        int forceIndex;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::vector<std::string> order;
    };
    // In the example the free entries give b (9), a (5). Then c goes in at 0 for c, b, a, and d,
    // whose index 99 is past the end, is put last. In the last row p goes in at 0 and then q at 0,
    // which pushes p to second place.
    const Case cases[] = {
        {"the example", {{"a", 5, -1}, {"b", 9, -1}, {"c", 1, 0}, {"d", 7, 99}}, {"c", "b", "a", "d"}},
        {"equal counts keep catalogue order", {{"x", 3, -1}, {"y", 3, -1}, {"z", 4, -1}}, {"z", "x", "y"}},
        {"a negative index other than -1 goes first", {{"a", 5, -1}, {"b", 9, -1}, {"n", 0, -7}}, {"n", "b", "a"}},
        {"later insertions shift earlier ones", {{"a", 1, -1}, {"p", 9, 0}, {"q", 8, 0}}, {"q", "p", "a"}},
    };
    for (const Case& c : cases) {
        std::vector<MapLoaderManager::Maps> maps;
        for (const Entry& e : c.entries) {
            MapLoaderManager::Maps map;
            map.IndividualId = e.id;
            map.Downloads = e.downloads;
            map.ForceIndex = e.forceIndex;
            maps.push_back(map);
        }
        MapLoaderManager::Sort(maps);
        std::vector<std::string> ids;
        for (const auto& map : maps) {
            ids.push_back(map.IndividualId);
        }
        EXPECT_EQ(ids, c.order) << c.name;
    }
}

TEST(MapCatalogueTest, DownloadUrlsAreAbsoluteHttpOrHttps) {
    struct Case {
        const char* url;
        bool ok;
    };
    const Case cases[] = {
        {"https://h/x", true},
        {"http://127.0.0.1:8080/a", true},
        {"HTTPS://h/x", true},
        {"ftp://h/x", false},
        {"//h/x", false},
        {"/maps/x", false},
        {"https://", false},
        {"", false},
        {"file:///etc/passwd", false},
        {"https:///x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapLoaderManager::IsDownloadUrl(c.url), c.ok) << c.url;
    }
}

TEST(MapCatalogueTest, VersionObjectFieldsMapAndWrongTypesReadAsAbsent) {
    const json version = {
        {"NameMapRu", "Карта"},
        {"NameMapEn", "Map"},
        {"IndividualId", "map1"},
        {"DescriptionRu", "о"},
        {"DescriptionEn", "about"},
        {"Author", "me"},
        {"WeightMegabites", "12.5"},
        {"UrlScreens", "https://h/p.png"},
        {"UrlAssetsAndroid", "https://h/a"},
        {"UrlSceneAndroid", "https://h/s"},
        {"UrlAssetsIos", "https://h/ia"},
        {"UrlSceneIos", "https://h/is"},
        {"Sha256AssetsAndroid", "ab"},
        {"MapForPowerfulPhone", true},
        {"IsSupportIos", true},
        {"UseProtect", true},
        {"TrafficSupport", true},
        {"ForceIndex", 3},
        {"MapVersion", "1.2"},
    };
    const MapLoaderManager::Maps entry = MapLoaderManager::ReadVersionObject(version);
    EXPECT_EQ(entry.NameMapRu, "Карта");
    EXPECT_EQ(entry.NameMapEn, "Map");
    EXPECT_EQ(entry.IndividualId, "map1");
    EXPECT_EQ(entry.DescriptionEn, "about");
    EXPECT_EQ(entry.Author, "me");
    EXPECT_EQ(entry.WeightMegabites, "12.5");
    EXPECT_EQ(entry.UrlScreens, "https://h/p.png");
    // The desktop runs the Android bundles.
    EXPECT_EQ(entry.UrlAssets, "https://h/a");
    EXPECT_EQ(entry.UrlScene, "https://h/s");
    EXPECT_EQ(entry.Sha256Assets, "ab");
    EXPECT_TRUE(entry.ForPowerfulPhone);
    EXPECT_TRUE(entry.SupportIos);
    EXPECT_TRUE(entry.SupportAndroid); // absent: supported
    EXPECT_TRUE(entry.UseProtect);
    EXPECT_TRUE(entry.SupportTraffic);
    EXPECT_EQ(entry.ForceIndex, 3);
    ASSERT_TRUE(entry.ActualVersion.has_value());
    EXPECT_EQ(entry.ActualVersion->ToString(), "1.2");

    ob::test::LogCapture log;
    // Each value has a type the reader does not take, such as a number for MapVersion or the text
    // "2" for ForceIndex. The field then keeps its default and the key is logged.
    const json wrong = {
        {"NameMapEn", 42},
        {"IndividualId", json::array()},
        {"MapForPowerfulPhone", "true"},
        {"IsSupportAndroid", 0},
        {"ForceIndex", "2"},
        {"MapVersion", 1.2},
        {"TrafficSupport", nullptr},
    };
    const MapLoaderManager::Maps bad = MapLoaderManager::ReadVersionObject(wrong);
    EXPECT_EQ(bad.NameMapEn, "");
    EXPECT_EQ(bad.IndividualId, "");
    EXPECT_FALSE(bad.ForPowerfulPhone);
    // The default here is true, so the wrong value 0 must not switch Android off; only a real
    // false does, as the last check shows.
    EXPECT_TRUE(bad.SupportAndroid);
    // -1 is the value that Sort reads as having no fixed place.
    EXPECT_EQ(bad.ForceIndex, -1);
    EXPECT_FALSE(bad.ActualVersion.has_value());
    EXPECT_FALSE(bad.SupportTraffic);
    for (const char* key :
         {"NameMapEn", "IndividualId", "MapForPowerfulPhone", "IsSupportAndroid", "ForceIndex", "MapVersion"}) {
        EXPECT_TRUE(log.Contains(key)) << key;
    }
    EXPECT_FALSE(log.Contains("TrafficSupport")); // null is absent, not wrong

    // Integers outside 32 bits, unsigned ones that a signed read would wrap included, are wrong too.
    for (const json& index : {json(std::uint64_t(18446744073709551613ull)), json(std::int64_t(1) << 40),
                              json(-(std::int64_t(1) << 40)), json(2.5)}) {
        // The first number is 2^64 - 3, which a signed 64-bit read would turn into -3, a
        // believable index. 2^40 has zeros in its low 32 bits, so cutting it down would give 0,
        // the first place in the list.
        EXPECT_EQ(MapLoaderManager::ReadVersionObject({{"ForceIndex", index}}).ForceIndex, -1) << index;
    }
    // Negative indices other than -1 are kept as they are, since Sort puts such entries first.
    EXPECT_EQ(MapLoaderManager::ReadVersionObject({{"ForceIndex", -7}}).ForceIndex, -7);

    const MapLoaderManager::Maps dropped = MapLoaderManager::ReadVersionObject({{"IsSupportAndroid", false}});
    EXPECT_FALSE(dropped.SupportAndroid);
}
