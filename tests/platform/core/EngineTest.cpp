#include "platform/core/Engine.h"
#include "platform/core/Prefs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace ob {
namespace {

TEST(EngineTest, StoredSettingsOpenInTheDataFolderAndAreSavedAtShutdown) {
    test::TempDir dir;
    {
        EngineOptions options;
        options.dataDir = dir.Path();
        Engine engine(options);
        Prefs::SetInt("DRP_Controls", 3);
        Prefs::SetString("language", "RU");
    }
    Prefs::Reset();
    {
        EngineOptions options;
        options.dataDir = dir.Path();
        Engine engine(options);
        EXPECT_EQ(Prefs::GetInt("DRP_Controls"), 3);
        EXPECT_EQ(Prefs::GetString("language"), "RU");
    }
    Prefs::Reset();
}

TEST(EngineTest, OnlyOneEngineAtATime) {
    Engine engine;
    EXPECT_THROW(Engine second, std::logic_error);
    EXPECT_TRUE(Engine::HasInstance());
}

} // namespace
} // namespace ob
