/*
 * Exercises the file operations on real files, folders and symbolic links inside a temporary
 * folder: replacing moves, folder renames, an exclusive append writer and two searches for links.
 * The small helpers write and read whole files, so a test can compare bytes before and after a
 * call. Refusals are checked from two sides: the call reports failure, mostly with an error text,
 * and what was on disk is still there.
 */
#include "platform/core/Files.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace ob {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void Write(const fs::path& path, std::string_view text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are on disk before the caller goes on. An existing file is truncated.
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Only a view: the text must outlive the span. The string literals passed below live for the whole
// program.
std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(FilesTest, MoveReplacesTheTargetAndNeverWritesThroughALink) {
    TempDir dir;
    Write(dir / "new", "new bytes");
    Write(dir / "old", "old");
    std::string error;
    ASSERT_TRUE(Files::MoveFileReplacing(dir / "new", dir / "old", error)) << error;
    EXPECT_EQ(Read(dir / "old"), "new bytes");
    EXPECT_FALSE(fs::exists(dir / "new"));

    // A link at the target is replaced by the file; what it pointed at is untouched.
    Write(dir / "outside", "keep me");
    fs::create_symlink(dir / "outside", dir / "linked");
    Write(dir / "new", "moved");
    ASSERT_TRUE(Files::MoveFileReplacing(dir / "new", dir / "linked", error)) << error;
    EXPECT_FALSE(fs::is_symlink(dir / "linked"));
    EXPECT_EQ(Read(dir / "linked"), "moved");
    EXPECT_EQ(Read(dir / "outside"), "keep me");

    fs::create_directory(dir / "folder");
    Write(dir / "new", "x");
    struct Case {
        const char* name;
        fs::path from;
        fs::path to;
    };
    const Case refused[] = {
        {"missing source", dir / "missing", dir / "old"},
        {"folder target", dir / "new", dir / "folder"},
        {"folder source", dir / "folder", dir / "old"},
    };
    // Cleared on each round, so the non-empty check proves that this very call set the text and
    // not the one before it.
    for (const Case& c : refused) {
        error.clear();
        EXPECT_FALSE(Files::MoveFileReplacing(c.from, c.to, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // Two of the refused moves had this file as their target, so its old content shows that a
    // failed move leaves the target whole.
    EXPECT_EQ(Read(dir / "old"), "new bytes");
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(FilesTest, FolderRenameNeverReplacesWhatIsThere) {
    TempDir dir;
    fs::create_directory(dir / "staging");
    Write(dir / "staging" / "Resource", "r");
    std::string error;
    ASSERT_TRUE(Files::RenameDirectory(dir / "staging", dir / "map", error)) << error;
    EXPECT_EQ(Read(dir / "map" / "Resource"), "r");

    fs::create_directory(dir / "staging");
    fs::create_directory(dir / "empty");
    Write(dir / "file", "f");
    // An empty folder is the telling case: a plain POSIX rename would silently replace it, so the
    // refusal has to come from a check of its own. The other two are a file and a folder with
    // content.
    for (const char* taken : {"empty", "file", "map"}) {
        error.clear();
        EXPECT_FALSE(Files::RenameDirectory(dir / "staging", dir / taken, error)) << taken;
        EXPECT_NE(error.find("already exists"), std::string::npos) << error;
        EXPECT_TRUE(fs::is_directory(dir / "staging")) << taken;
    }
    EXPECT_TRUE(fs::is_directory(dir / "empty"));
    EXPECT_EQ(Read(dir / "file"), "f");
    EXPECT_EQ(Read(dir / "map" / "Resource"), "r");
    // The target name is free here, so the refusal comes from the source being a regular file.
    EXPECT_FALSE(Files::RenameDirectory(dir / "file", dir / "other", error));
}

TEST(FilesTest, AppendFileAddsToTheEndHoldsItAloneAndRefusesLinks) {
    TempDir dir;
    Write(dir / "partial", "abc");
    Files::AppendFile file;
    std::string error;
    ASSERT_TRUE(file.Open(dir / "partial", error)) << error;
    ASSERT_TRUE(file.Write(Bytes("def"), error)) << error;

    // The first writer is still open, so the second must be turned away with a message that names
    // the cause. After Close the same object opens the same file.
    Files::AppendFile second;
    EXPECT_FALSE(second.Open(dir / "partial", error));
    EXPECT_NE(error.find("another writer"), std::string::npos) << error;
    ASSERT_TRUE(file.Close(error)) << error;
    EXPECT_EQ(Read(dir / "partial"), "abcdef");

    // Closed, it can be opened again; a missing file is created.
    ASSERT_TRUE(second.Open(dir / "partial", error)) << error;
    ASSERT_TRUE(second.Close(error));
    Files::AppendFile fresh;
    ASSERT_TRUE(fresh.Open(dir / "fresh", error)) << error;
    ASSERT_TRUE(fresh.Write(Bytes("x"), error));
    ASSERT_TRUE(fresh.Close(error));
    EXPECT_EQ(Read(dir / "fresh"), "x");

    // A whole file appended, larger than one copy buffer.
    std::string big(3 * Files::AppendFile::CopyBufferBytes + 11, '\0');
    // i * 7 alone repeats every 256 bytes. The slowly growing i / 251 shifts the pattern, so a
    // block copied twice or in the wrong place is likely to show up in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7 + i / 251);
    }
    Write(dir / "range", big);
    Files::AppendFile appending;
    ASSERT_TRUE(appending.Open(dir / "partial", error)) << error;
    ASSERT_TRUE(appending.AppendFrom(dir / "range", error)) << error;
    // A missing source fails without spoiling the writer: it still closes normally, and the
    // comparison below shows that nothing was added.
    EXPECT_FALSE(appending.AppendFrom(dir / "missing", error));
    ASSERT_TRUE(appending.Close(error));
    // Compared inside EXPECT_TRUE, so a mismatch does not print the whole binary content.
    EXPECT_TRUE(Read(dir / "partial") == "abcdef" + big);

    Write(dir / "outside", "keep");
    fs::create_symlink(dir / "outside", dir / "link");
    Files::AppendFile linked;
    EXPECT_FALSE(linked.Open(dir / "link", error));
    EXPECT_NE(error.find("link"), std::string::npos) << error;
    EXPECT_EQ(Read(dir / "outside"), "keep");
    EXPECT_EQ(Files::LengthOrZero(dir / "partial"), 6u + big.size());
    EXPECT_EQ(Files::LengthOrZero(dir / "missing"), 0u);
}

TEST(FilesTest, LinksOnAPathAreFoundUpToTheHighestFolder) {
    TempDir dir;
    fs::create_directories(dir / "real" / "Maps" / "map");
    fs::create_directory_symlink(dir / "real", dir / "via");
    // Together with "via" this gives a link as the last part of a path, a link higher up, and
    // below it one whose target does not exist.
    fs::create_directory_symlink(dir / "real" / "Maps" / "map", dir / "real" / "Maps" / "linkedmap");
    fs::create_symlink(dir / "nowhere", dir / "real" / "Maps" / "dangling");
    struct Case {
        const char* name;
        fs::path path;
        fs::path highest;
        fs::path link;
    };
    // An empty highest means that the whole path is checked. The bound itself is still checked, so
    // "via" is reported when it is the bound but not when the bound is "via/Maps" below it. A
    // bound that is no ancestor of the path limits nothing. An empty link stands for none found.
    const Case cases[] = {
        {"no link", dir / "real" / "Maps" / "map", {}, {}},
        {"missing parts skipped", dir / "real" / "Maps" / "new" / "deeper", {}, {}},
        {"the path itself", dir / "real" / "Maps" / "linkedmap", {}, dir / "real" / "Maps" / "linkedmap"},
        {"dangling", dir / "real" / "Maps" / "dangling", {}, dir / "real" / "Maps" / "dangling"},
        {"an ancestor", dir / "via" / "Maps" / "map", {}, dir / "via"},
        {"an ancestor, trailing separator", dir / "via" / "Maps" / "map" / "", {}, dir / "via"},
        {"an ancestor within the bound", dir / "via" / "Maps" / "map", dir / "via", dir / "via"},
        {"above the bound", dir / "via" / "Maps" / "map", dir / "via" / "Maps", {}},
        {"bound elsewhere checks all", dir / "via" / "Maps" / "map", dir / "real", dir / "via"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Files::FindLinkOnPath(c.path, c.highest), c.link) << c.name;
    }
}

TEST(FilesTest, LinksAnywhereInATreeAreFound) {
    TempDir dir;
    fs::create_directories(dir / "tree" / "a" / "b" / "c");
    Write(dir / "tree" / "a" / "b" / "c" / "file", "x");
    Write(dir / "outside", "keep");
    fs::path link;
    std::string error;
    // The result tells whether the tree could be searched, not whether a link was found; that is
    // told by link being empty or not.
    ASSERT_TRUE(Files::FindLinkInTree(dir / "tree", link, error)) << error;
    EXPECT_TRUE(link.empty());

    fs::create_symlink(dir / "outside", dir / "tree" / "a" / "b" / "c" / "deep");
    ASSERT_TRUE(Files::FindLinkInTree(dir / "tree", link, error));
    EXPECT_EQ(link, dir / "tree" / "a" / "b" / "c" / "deep");
    // Removes the link itself and not its target, so the next search can only find the folder
    // link.
    fs::remove(link);

    fs::create_directories(dir / "elsewhere" / "inner");
    fs::create_directory_symlink(dir / "elsewhere", dir / "tree" / "a" / "folderlink");
    ASSERT_TRUE(Files::FindLinkInTree(dir / "tree", link, error));
    EXPECT_EQ(link, dir / "tree" / "a" / "folderlink");

    EXPECT_FALSE(Files::FindLinkInTree(dir / "missing", link, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace ob
