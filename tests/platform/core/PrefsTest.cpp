/*
 * Tests the stored settings against real SQLite files: exact round trips, one type per key,
 * deletions, changes made before opening, a killed process, damaged files, unusable locations and
 * a locked database. Prefs is static state of the whole process, so the fixture resets it around
 * each test, and reopening after a reset is how a test proves that a value came from disk. Helpers
 * damage files, gather the logged errors, list files moved aside and take snapshots of folders.
 * Log lines count as part of the behaviour: a failure must report one error that names the file.
 */
#include "platform/core/Prefs.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>

namespace ob {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::TempDir;

// Gives an empty string when the file cannot be opened.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const fs::path& file, const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

void ExecSql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    // An ASSERT leaves only this helper and not the test that called it; the test goes on, marked
    // as failed.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // The message is allocated by SQLite and must be freed with its own function. It stays null on
    // success, which that function accepts.
    sqlite3_free(error);
    sqlite3_close(db);
}

std::vector<LogCapture::Line> PrefsErrors(const LogCapture& log) {
    std::vector<LogCapture::Line> errors;
    for (const LogCapture::Line& line : log.Lines()) {
        if (line.level == LogLevel::Error && line.category == "Prefs") {
            errors.push_back(line);
        }
    }
    return errors;
}

// Every file and folder under `root` with its content, to show that nothing was touched.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // Folders get a marker in place of content, so an empty folder that was added or removed
        // also changes the snapshot.
        entries[fs::relative(entry.path(), root).string()] = entry.is_directory() ? "<folder>" : ReadFile(entry);
    }
    return entries;
}

std::vector<fs::path> MovedAside(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // A journal moved along with the database has the same prefix; leaving it out makes the
        // result count one entry per damaged database.
        if (name.starts_with("prefs.sqlite.corrupt-") && !name.ends_with("-wal")) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

class PrefsTest : public testing::Test {
protected:
    void SetUp() override { Prefs::Reset(); }
    void TearDown() override { Prefs::Reset(); }

    void Reopen() {
        // Taken as a copy before the reset, so that it does not depend on what Reset leaves
        // behind.
        fs::path file = Prefs::FilePath();
        Prefs::Reset();
        ASSERT_TRUE(Prefs::Open(file));
    }

    TempDir dir;
    fs::path file = dir / "prefs.sqlite";
};

TEST_F(PrefsTest, ValuesReadBackExactlyAfterReopening) {
    using Value = std::variant<int, float, std::string>;
    // Chosen from the edges where a detour through text or a wider type could lose something: the
    // limits of int, a denormal, negative zero, a NaN with payload bits, empty and non-Latin text,
    // SQL quoting, and even an empty key.
    const std::pair<std::string, Value> entries[] = {
        {"int_min", INT_MIN},
        {"int_max", INT_MAX},
        {"minus_one", -1},
        {"tenth", 0.1f},
        {"negative_zero", -0.0f},
        {"smallest_denormal", FLT_TRUE_MIN},
        {"largest", FLT_MAX},
        {"infinity", -INFINITY},
        {"nan_with_payload", std::bit_cast<float>(0xffc12345u)},
        {"russian", std::string("Выбор машины: «Лада» — 100 км/ч")},
        {"empty", std::string()},
        {"quotes and\nbreaks", std::string("it's \"quoted\"; DROP TABLE prefs; --")},
        {"Громкость музыки", std::string("ключ тоже по-русски")},
        {"", 7},
    };
    ASSERT_TRUE(Prefs::Open(file));
    for (const auto& [key, value] : entries) {
        if (const int* i = std::get_if<int>(&value)) {
            Prefs::SetInt(key, *i);
        } else if (const float* f = std::get_if<float>(&value)) {
            Prefs::SetFloat(key, *f);
        } else {
            Prefs::SetString(key, std::get<std::string>(value));
        }
    }
    ASSERT_TRUE(Prefs::Save());
    Reopen();
    for (const auto& [key, value] : entries) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(Prefs::HasKey(key));
        if (const int* i = std::get_if<int>(&value)) {
            // The default differs from each stored int, so a value that is missing or has the
            // wrong type cannot pass by falling back to it.
            EXPECT_EQ(Prefs::GetInt(key, 12345), *i);
        } else if (const float* f = std::get_if<float>(&value)) {
            // Compared by bits, since a NaN never equals itself and -0.0 equals 0.0; an ordinary
            // comparison would fail on the first and miss a lost sign on the second.
            EXPECT_EQ(std::bit_cast<uint32_t>(Prefs::GetFloat(key, 123.0f)), std::bit_cast<uint32_t>(*f));
        } else {
            EXPECT_EQ(Prefs::GetString(key, "default"), std::get<std::string>(value));
        }
    }
}

TEST_F(PrefsTest, AKeyHoldsOneTypeAtATime) {
    ASSERT_TRUE(Prefs::Open(file));
    Prefs::SetInt("DRP_Controls", 2);
    // A read of another type does not convert: the key holds the int 2, yet the float getter
    // returns the default given to it.
    EXPECT_EQ(Prefs::GetFloat("DRP_Controls", 0.5f), 0.5f);
    EXPECT_EQ(Prefs::GetString("DRP_Controls", "none"), "none");
    Prefs::SetString("DRP_Controls", "tilt");
    ASSERT_TRUE(Prefs::Save());
    Reopen();
    // The string has replaced the int in the file as well, not been stored beside it.
    EXPECT_EQ(Prefs::GetInt("DRP_Controls", -1), -1);
    EXPECT_EQ(Prefs::GetString("DRP_Controls"), "tilt");
    EXPECT_EQ(Prefs::GetInt("missing"), 0);
    EXPECT_EQ(Prefs::GetString("missing"), "");
}

TEST_F(PrefsTest, DeletionsAreSaved) {
    ASSERT_TRUE(Prefs::Open(file));
    Prefs::SetInt("a", 1);
    Prefs::SetInt("b", 2);
    Prefs::SetInt("c", 3);
    ASSERT_TRUE(Prefs::Save());
    Prefs::DeleteKey("a");
    EXPECT_FALSE(Prefs::HasKey("a"));
    ASSERT_TRUE(Prefs::Save());
    Reopen();
    EXPECT_FALSE(Prefs::HasKey("a"));
    EXPECT_EQ(Prefs::GetInt("b"), 2);

    // Values set after DeleteAll in the same save must survive the clearing.
    Prefs::DeleteAll();
    // "c" was in the file before the clearing and is set again after it, while "b" is not. If the
    // save wrote the new values first and cleared afterwards, "c" and "d" would be lost.
    Prefs::SetInt("c", 30);
    Prefs::SetInt("d", 4);
    ASSERT_TRUE(Prefs::Save());
    Reopen();
    EXPECT_FALSE(Prefs::HasKey("b"));
    EXPECT_EQ(Prefs::GetInt("c"), 30);
    EXPECT_EQ(Prefs::GetInt("d"), 4);
}

TEST_F(PrefsTest, ChangesMadeBeforeOpenStayOnTopOfTheFile) {
    ASSERT_TRUE(Prefs::Open(file));
    Prefs::SetInt("kept", 1);
    Prefs::SetInt("changed", 1);
    Prefs::SetInt("deleted", 1);
    // Save was not called, so the reads after the reset below show that Close itself wrote the
    // changes.
    Prefs::Close();
    EXPECT_FALSE(Prefs::IsOpen());
    EXPECT_EQ(Prefs::GetInt("kept"), 1) << "Close keeps the values readable";

    Prefs::Reset();
    // Set while no file is open. Open must lay the file's values beneath these: "changed" stays 2
    // though the file says 1, and "kept" still comes from the file.
    Prefs::SetInt("changed", 2);
    Prefs::SetString("new", "новое");
    ASSERT_TRUE(Prefs::Open(file));
    Prefs::DeleteKey("deleted");
    EXPECT_EQ(Prefs::GetInt("kept"), 1);
    EXPECT_EQ(Prefs::GetInt("changed"), 2);
    ASSERT_TRUE(Prefs::Save());
    Reopen();
    EXPECT_EQ(Prefs::GetInt("changed"), 2);
    EXPECT_EQ(Prefs::GetString("new"), "новое");
    EXPECT_FALSE(Prefs::HasKey("deleted"));
}

TEST_F(PrefsTest, SavedValuesSurviveAKillAndUnsavedOnesDoNot) {
    // The child works on the same file and dies on purpose, which a test cannot do within its own
    // process. The exit codes tell the parent which step failed if the child never reaches the
    // signal.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        Prefs::Reset();
        if (!Prefs::Open(file)) {
            // _exit skips destructors and exit handlers. A normal return would let the child run
            // on as a second copy of the test program and delete the shared temporary folder.
            _exit(1);
        }
        Prefs::SetInt("saved", 1);
        Prefs::SetString("text", "сохранено");
        if (!Prefs::Save()) {
            _exit(2);
        }
        Prefs::SetInt("saved", 2);
        Prefs::SetInt("unsaved", 3);
        // SIGKILL cannot be caught, so no closing code gets a chance to write the two values set
        // after the save. The line below is reached only if raising it fails.
        raise(SIGKILL);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child exit status " << status;
    // SQLite normally folds the journal into the database and removes it when the last connection
    // closes. Finding it here confirms that the next Open has to recover the values from it.
    EXPECT_TRUE(fs::exists(dir / "prefs.sqlite-wal")) << "the saved values should still be only in the journal";

    ASSERT_TRUE(Prefs::Open(file));
    EXPECT_EQ(Prefs::GetInt("saved"), 1);
    EXPECT_EQ(Prefs::GetString("text"), "сохранено");
    EXPECT_FALSE(Prefs::HasKey("unsaved"));
}

TEST_F(PrefsTest, DamagedFileIsMovedAsideAndDefaultsStart) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const Case cases[] = {
        {"not a database", [](const fs::path& f) { WriteFile(f, std::string(3000, 'x') + "\nsettings\n"); }},
        {"a prefs table of another shape",
         [](const fs::path& f) {
             ExecSql(f, "CREATE TABLE prefs (name TEXT, number INTEGER); INSERT INTO prefs VALUES "
                        "('key1', 5)");
         }},
        {"a broken page",
         [](const fs::path& f) {
             ExecSql(f, "PRAGMA page_size=512;"
                        "CREATE TABLE prefs (key TEXT NOT NULL PRIMARY KEY, kind TEXT NOT NULL, value) WITHOUT ROWID;"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
                        "INSERT INTO prefs SELECT 'key' || i, 'int', i FROM n");
             // Page 3 is a leaf of the table; keep its type byte and garble its cell pointers.
             std::string bytes = ReadFile(f);
             // Page 3 takes up bytes 1024 to 1535, so the file must be longer than 1536 bytes. The
             // 200 rows with pages of 512 bytes are there to spread the table over several pages.
             ASSERT_GT(bytes.size(), 3u * 512);
             // The fill starts at byte 1032, after the first 8 bytes of the page, and runs to its
             // end.
             std::fill(bytes.begin() + 2 * 512 + 8, bytes.begin() + 3 * 512, '\xA5');
             WriteFile(f, bytes);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Prefs::Reset();
        TempDir caseDir;
        fs::path caseFile = caseDir / "prefs.sqlite";
        test.damage(caseFile);
        std::string original = ReadFile(caseFile);

        LogCapture log;
        // False with the store still open means that the old values could not be used but a new
        // file has taken their place. An unusable location, tested further down, also returns
        // false but leaves the store closed.
        EXPECT_FALSE(Prefs::Open(caseFile));
        EXPECT_TRUE(Prefs::IsOpen());
        std::vector<LogCapture::Line> errors = PrefsErrors(log);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].message.find(caseFile.string()), std::string::npos) << errors[0].message;

        std::vector<fs::path> aside = MovedAside(caseDir.Path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(ReadFile(aside[0]) == original) << "the damaged file must be moved unchanged";
        EXPECT_NE(errors[0].message.find(aside[0].filename().string()), std::string::npos) << errors[0].message;

        // Two of the damaged files do contain "key1", so its absence shows that nothing was
        // salvaged from them.
        EXPECT_FALSE(Prefs::HasKey("key1"));
        Prefs::SetInt("after", 1);
        ASSERT_TRUE(Prefs::Save());
        Prefs::Reset();
        // Opening without complaint this time proves that the replacement is a sound database and
        // not just values in memory.
        ASSERT_TRUE(Prefs::Open(caseFile));
        EXPECT_EQ(Prefs::GetInt("after"), 1);
    }
}

TEST_F(PrefsTest, MovingAsideNeverOverwritesAnEarlierDamagedFile) {
    for (const char* garbage : {"first damaged file", "second damaged file", "third damaged file"}) {
        Prefs::Reset();
        // The same path is spoiled anew on each round, so every Open has to find another free name
        // for the file it moves aside.
        WriteFile(file, std::string(garbage) + std::string(1000, '!'));
        EXPECT_FALSE(Prefs::Open(file));
    }
    std::vector<fs::path> aside = MovedAside(dir.Path());
    ASSERT_EQ(aside.size(), 3u);
    std::set<std::string> prefixes;
    for (const fs::path& path : aside) {
        // Five characters are enough to tell the three apart, with "second" cut to "secon". A set
        // of three shows that each content survived, which the number of files alone would not.
        prefixes.insert(ReadFile(path).substr(0, 5));
    }
    EXPECT_EQ(prefixes, (std::set<std::string>{"first", "secon", "third"}));
}

TEST_F(PrefsTest, UnusableLocationKeepsValuesInMemoryAndLeavesItAlone) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& folder)> make;
    };
    const Case cases[] = {
        {"the folder is a regular file",
         [](const fs::path& folder) {
             WriteFile(folder / "data", "not a folder");
             // The parent path runs through a regular file, so the folders leading to the database
             // cannot be created.
             return folder / "data" / "oblimar" / "prefs.sqlite";
         }},
        {"a folder stands in place of the file",
         [](const fs::path& folder) {
             // The inner folder gives the snapshot something to lose if Open tried to move or
             // clear what stands in the way.
             fs::create_directories(folder / "prefs.sqlite" / "inside");
             return folder / "prefs.sqlite";
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Prefs::Reset();
        TempDir caseDir;
        fs::path caseFile = test.make(caseDir.Path());
        // Taken before Open and compared after Close, so it covers opening, the failed save and
        // closing together.
        std::map<std::string, std::string> before = Snapshot(caseDir.Path());

        LogCapture log;
        EXPECT_FALSE(Prefs::Open(caseFile));
        EXPECT_FALSE(Prefs::IsOpen());
        std::vector<LogCapture::Line> errors = PrefsErrors(log);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].message.find(caseFile.string()), std::string::npos) << errors[0].message;

        Prefs::SetFloat("volume", 0.25f);
        EXPECT_EQ(Prefs::GetFloat("volume"), 0.25f);
        EXPECT_FALSE(Prefs::Save());
        errors = PrefsErrors(log);
        // The same capture is still running, so the list holds the error from Open first and the
        // one from Save second.
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_NE(errors[1].message.find("cannot save"), std::string::npos) << errors[1].message;
        EXPECT_EQ(Prefs::GetFloat("volume"), 0.25f);

        Prefs::Close();
        EXPECT_TRUE(Snapshot(caseDir.Path()) == before) << "nothing may be created or changed";
    }
}

TEST_F(PrefsTest, FailedSaveKeepsTheChangesForTheNextOne) {
    ASSERT_TRUE(Prefs::Open(file));
    Prefs::SetInt("a", 1);
    ASSERT_TRUE(Prefs::Save());

    // Another instance of the game holding the write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once. A plain BEGIN would wait for the first write and
    // leave Save free to succeed.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Prefs::SetInt("a", 2);
    Prefs::SetInt("b", 3);
    {
        LogCapture log;
        EXPECT_FALSE(Prefs::Save());
        std::vector<LogCapture::Line> errors = PrefsErrors(log);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].message.find(file.string()), std::string::npos) << errors[0].message;
    }
    // The failed save must not roll the value in memory back to the 1 that is still in the file.
    EXPECT_EQ(Prefs::GetInt("a"), 2);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // Nothing is set again before this call, so the values found after reopening can only be the
    // changes kept from the failed save.
    EXPECT_TRUE(Prefs::Save());
    Reopen();
    EXPECT_EQ(Prefs::GetInt("a"), 2);
    EXPECT_EQ(Prefs::GetInt("b"), 3);
}

} // namespace
} // namespace ob
