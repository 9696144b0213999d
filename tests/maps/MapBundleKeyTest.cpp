/*
 * Checks how the key and IV for map bundles are read from a file, first through ReadFile alone and
 * then through Get, which looks the file up itself. KeyFile names the default in the engine's data
 * folder, and SetKeyFile replaces it. That choice and the key are static, so the second test calls
 * Reset before and after.
 */
#include "maps/MapBundleKey.h"

#include "platform/core/Engine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// Each byte equals its position, and the IV below starts with F0, so one byte tells which line was
// read as what. The IV's capital letters cover the other case of hex digits.
const std::string KeyHex = "000102030405060708090a0b0c0d0e0f";
const std::string IvHex = "F0E0D0C0B0A090807060504030201000";

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

TEST(MapBundleKeyTest, KeyFilesAreTwoLinesOfHexAndNothingElse) {
    ob::test::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    // The last row begins with two valid lines, so only its size, above MaxFileBytes, can refuse
    // it.
    const Case cases[] = {
        {"two lines", KeyHex + "\n" + IvHex + "\n", true},
        {"no final newline, CRLF and spaces", " " + KeyHex + "\r\n" + IvHex + "\t", true},
        {"one line", KeyHex + "\n", false},
        {"short key", KeyHex.substr(2) + "\n" + IvHex + "\n", false},
        {"long IV", KeyHex + "\n" + IvHex + "00\n", false},
        {"not hex", std::string(32, 'g') + "\n" + IvHex + "\n", false},
        {"too large", KeyHex + "\n" + IvHex + "\n" + std::string(MapBundleKey::MaxFileBytes, '#'), false},
    };
    for (const Case& c : cases) {
        WriteText(dir / "key", c.text);
        MapBundleKey::Key key;
        std::string error;
        EXPECT_EQ(MapBundleKey::ReadFile(dir / "key", key, error), c.reads) << c.name << ": " << error;
        if (c.reads) {
            EXPECT_EQ(key.key[1], 0x01) << c.name;
            EXPECT_EQ(key.iv[0], 0xF0) << c.name;
        }
    }
}

TEST(MapBundleKeyTest, TheDefaultFileIsInTheDataFolderAndAMissingKeyIsLoggedWithoutContents) {
    ob::test::TempDir data;
    ob::EngineOptions options;
    options.dataDir = data.Path();
    ob::Engine engine(options);
    MapBundleKey::Reset();
    EXPECT_EQ(MapBundleKey::KeyFile(), data / "map-key");
    {
        ob::test::LogCapture log;
        EXPECT_FALSE(MapBundleKey::Get());
        EXPECT_TRUE(log.Contains("map-key", ob::LogLevel::Error));
    }
    // A wrong file is named, never shown.
    WriteText(data / "map-key", KeyHex + "\nnot an iv\n");
    {
        ob::test::LogCapture log;
        EXPECT_FALSE(MapBundleKey::Get());
        for (const auto& line : log.Lines()) {
            EXPECT_EQ(line.message.find(KeyHex), std::string::npos) << line.message;
        }
    }
    // No Reset comes before the next Get, so the two failures above must not be remembered: a
    // corrected file works at once.
    WriteText(data / "map-key", KeyHex + "\n" + IvHex + "\n");
    ASSERT_TRUE(MapBundleKey::Get());
    // A file given on the command line replaces the default.
    WriteText(data / "other", IvHex + "\n" + KeyHex + "\n");
    MapBundleKey::SetKeyFile(data / "other");
    ASSERT_TRUE(MapBundleKey::Get());
    // The other file has the two lines swapped, so a first key byte of F0 proves that it was read
    // and the earlier key was not reused.
    EXPECT_EQ(MapBundleKey::Get()->key[0], 0xF0);
    MapBundleKey::Reset();
}

} // namespace
