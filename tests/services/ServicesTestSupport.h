#pragma once

#include "core/GameState.h"
#include "core/WebRequestModule.h"
#include "core/WebRequestPolicy.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/input/DevicePlatform.h"
#include "platform/net/HttpClient.h"
#include "services/InternetChecker.h"
#include "services/ServiceEndpoints.h"
#include "services/ServicesSetup.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace services_test {

// An engine on a manual clock with the web request module, a loopback server and the services'
// shared state fresh for every test.
struct ServicesFixture : ::testing::Test {
    ServicesFixture() {
        ob::HttpClient::Reset();
        WebRequestPolicy::Reset();
        InternetChecker::Reset();
        ServiceEndpoints::Reset();
        GameState::InitializeApplication();
        GameState::SetSettings({});
        GameState::Settings().Language = "EN";
        RegisterServiceComponents();
        engine.AddModule(std::make_unique<WebRequestModule>());
    }
    ~ServicesFixture() override {
        InternetChecker::Reset();
        ServiceEndpoints::Reset();
        WebRequestPolicy::Reset();
        ob::HttpClient::Reset();
        ob::DevicePlatform::Install(nullptr);
        GameState::SetSettings({});
    }

    double Now() const { return ob::Time::RealtimeSinceStartup(); }

    // Ticks frames until `done` holds; false after 20 s of wall time. While `busy` holds (a request
    // is out) frames take no time and wait briefly for the network; otherwise each frame moves the
    // engine's real-time clock by `dt`, so the services' waits pass without the test waiting.
    bool TickUntil(const std::function<bool()>& done, double dt, const std::function<bool()>& busy) {
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > stopAt) {
                return false;
            }
            const bool waiting = busy && busy();
            engine.Tick(waiting ? 0.0 : dt);
            if (waiting) {
                ob::HttpClient::Instance().WaitForActivity(0.005);
            }
        }
        return true;
    }

    ob::Engine engine;
    ob::test::LoopbackHttpServer server;
};

// A device whose network reachability the test sets.
class ReachabilityPlatform : public ob::DevicePlatform {
public:
    explicit ReachabilityPlatform(bool reachable, bool ios = false) : reachable(reachable), ios(ios) {}
    bool IsNetworkReachable() override { return reachable; }
    bool IsIOS() const override { return ios; }

private:
    bool reachable;
    bool ios;
};

} // namespace services_test
