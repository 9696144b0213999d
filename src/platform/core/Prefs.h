#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ob {

// The game's stored settings: int, float and string values under the game's own keys, held in
// memory and written to one SQLite file by Save. A key holds one value of one type; a Get of
// another type returns the default. Main thread only.
//
// Values set while no file is open live in memory only; they are written by the first Save after
// an Open. Values not yet saved are lost if the process dies; saved ones survive a kill.
class Prefs {
public:
    // Opens (creating the folders and the file as needed) the store at `file` and loads every
    // value, closing a store already open first. Changes made before and not yet saved stay on top
    // of the loaded values. Returns false when it had to fall back: a damaged file is moved aside
    // ("<name>.corrupt-<unix seconds>") and a fresh store is started; a file or folder that cannot
    // be used leaves the values in memory only and the file untouched. Either is logged.
    static bool Open(const std::filesystem::path& file);
    // Saves, then closes the file. The values stay readable in memory.
    static void Close();
    // True while a file is open for saving.
    static bool IsOpen();
    // The file given to the last Open, empty after Close and Reset.
    static std::filesystem::path FilePath();

    static void SetInt(std::string_view key, int value);
    static int GetInt(std::string_view key, int defaultValue = 0);
    // Floats read back bit for bit, NaN, infinities and -0 included.
    static void SetFloat(std::string_view key, float value);
    static float GetFloat(std::string_view key, float defaultValue = 0.0f);
    // UTF-8 text.
    static void SetString(std::string_view key, std::string value);
    static std::string GetString(std::string_view key, std::string defaultValue = "");
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();

    // Writes every change since the last successful save in one transaction. On failure logs why,
    // writes nothing and keeps the changes for the next Save; returns false.
    static bool Save();
    // Drops every value and pending change and closes the file without saving (start-up, tests).
    static void Reset();
};

} // namespace ob
