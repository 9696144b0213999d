/*
 * Runs the resets, then logging and the optional services, then requests the first scene. Work
 * that needs a loaded scene waits in a one-time handler on the scene manager's load signal.
 */
#include "core/GameStartup.h"

#include "core/GameLog.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/MapDownloadCache.h"
#include "core/OnlineServices.h"
#include "core/PhysicsTimePolicy.h"
#include "core/PhysicsTransformSync.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/SceneManager.h"

#include <memory>

bool GameStartup::Start(ob::Engine& engine, const GameStartupOptions& options) {
    ob::SceneManager& scenes = engine.Scenes();
    // Checked before anything is reset, and reported before GameLog::Initialize can switch the
    // console output off.
    if (!scenes.HasScene(options.firstScene)) {
        ob::Log::Error("Startup", "the first scene '{}' is not registered", options.firstScene);
        return false;
    }

    GameState::InitializeApplication();
    GamePause::ResetSession();
    PhysicsTimePolicy::ResetSession();
    PhysicsTransformSync::ResetSession();
    for (const auto& reset : options.registryResets) {
        // Calling an empty std::function would throw.
        if (reset) {
            reset();
        }
    }

    GameLog::Initialize();
    if (options.onlineServices != nullptr) {
        options.onlineServices->ActivateAnalytics();
    }
    if (options.mapDownloadCache != nullptr) {
        options.mapDownloadCache->ClearUnfinishedDownloads();
    }

    // The handler disconnects itself on the first load: the phase runs once per start-up.
    auto connection = std::make_shared<ob::SignalConnection>();
    // Copied out because the handler runs after Start has returned, when `options` may be gone.
    IOnlineServices* online = options.onlineServices;
    *connection = scenes.sceneLoaded.Connect([connection, online, &scenes](ob::Scene&, ob::LoadSceneMode) {
        scenes.sceneLoaded.Disconnect(*connection);
        PhysicsTimePolicy::InitializeScenes();
        if (online != nullptr) {
            online->StartPushMessaging();
        }
    });
    // Requested only after the handler is connected, so that this load is the one it sees.
    scenes.LoadScene(options.firstScene);
    return true;
}
