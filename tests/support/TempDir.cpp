/*
 * Creates the folder with mkdtemp and removes it recursively on destruction.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ob::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "oblimar-test-XXXXXX").string();
    // Fills in the X's in place, so the pattern becomes the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace ob::test
