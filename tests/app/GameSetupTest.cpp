#include "app/GameSetup.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "replay/store/Tavik_ReplayData.h"
#include "vehicle/Tavik_ReplayHooks.h"

#include <gtest/gtest.h>

#include <memory>

namespace ob::app {
namespace {

// The cars and their damage cannot reach the recording store; the game's own set-up must link them,
// or debris a recording still shows would be destroyed under it.
TEST(GameSetupTest, RegisteringTheGameLinksDebrisRetentionToTheRecordingStore) {
    Tavik_ReplayHooks::IsRetained() = nullptr;
    Tavik_ReplayHooks::DestroyWhenReleased() = nullptr;
    Tavik_ReplayHooks::CancelDeferredDestroy() = nullptr;
    Tavik_ReplayHooks::NotifyMaterialsChanged() = nullptr;
    Tavik_ReplayHooks::NotifyMaterialChanged() = nullptr;
    Tavik_ReplayHooks::DestroyResource() = nullptr;
    Engine engine;
    RegisterGame(engine);
    Tavik_ReplayData::ResetRetention();
    ASSERT_TRUE(Tavik_ReplayHooks::IsRetained());
    ASSERT_TRUE(Tavik_ReplayHooks::DestroyWhenReleased());
    ASSERT_TRUE(Tavik_ReplayHooks::CancelDeferredDestroy());
    // New looks of damaged parts reach running recordings, and what they free goes through the store.
    EXPECT_TRUE(Tavik_ReplayHooks::NotifyMaterialsChanged());
    EXPECT_TRUE(Tavik_ReplayHooks::NotifyMaterialChanged());
    EXPECT_TRUE(Tavik_ReplayHooks::DestroyResource());

    GameObject* part = GameObject::Create("bumper");
    Ref<GameObject> alive(part);
    std::shared_ptr<Tavik_ReplayData> recording = Tavik_ReplayData::Create();
    recording->RetainObject(part);
    EXPECT_TRUE(Tavik_ReplayHooks::Retained(*part));
    part->SetActive(false);
    ASSERT_TRUE(Tavik_ReplayHooks::DeferDestroy(*part));
    EXPECT_TRUE(Tavik_ReplayData::IsDestroyDeferred(part));
    Tavik_ReplayHooks::CancelDeferred(*part);
    EXPECT_FALSE(Tavik_ReplayData::IsDestroyDeferred(part));
    Tavik_ReplayHooks::DeferDestroy(*part);
    recording->Release();
    EXPECT_FALSE(Tavik_ReplayHooks::Retained(*part));
    engine.Tick(0.015);
    EXPECT_FALSE(alive);
    SetDestroyVeto(nullptr);
    Tavik_ReplayData::ResetRetention();
}

} // namespace
} // namespace ob::app
