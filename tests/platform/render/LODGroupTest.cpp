/*
 * Checks which of three detail levels of one car is drawn as its height on screen changes. The
 * fixture puts High, Medium and Low cubes under a single LODGroup, PlaceAt moves them along the
 * camera's axis, and Drawn runs one frame and returns the names in its draw plan. Since Drawn also
 * advances time by 0.016 s, the number of calls matters wherever a fade is running.
 */
#include "platform/render/LODGroup.h"
#include "platform/render/RenderSystem.h"

#include "RenderTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ob;

namespace {

class LODGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine takes ownership of the module; the fixture keeps a plain pointer to read the
        // frame plan.
        render = engine.AddModule(std::make_unique<RenderSystem>());
        camera = test::AddCamera({0, 0, 0}, {0, 0, 1});
        camera->fieldOfView = 60.0f;
        auto material = std::make_shared<Material>();
        GameObject* car = GameObject::Create("Car");
        group = car->AddComponent<LODGroup>();
        // Matches the 4 m cubes below, so the heights worked out in the tests describe what is
        // really on screen.
        group->size = 4.0f;
        for (const char* name : {"High", "Medium", "Low"}) {
            MeshRenderer* r = test::AddMeshObject(name, Primitives::Cube(4.0f), material, {});
            r->GetTransform()->SetParent(car->GetTransform(), false);
            levels.push_back(r);
        }
        // Each number is the lowest screen height at which its level is still used, from largest
        // to smallest; below 0.1 nothing is drawn and the level is -1.
        group->SetLODs({{0.6f, {levels[0]}}, {0.3f, {levels[1]}}, {0.1f, {levels[2]}}});
    }

    // The camera sits at the origin looking along +Z, so z is the viewing distance itself.
    void PlaceAt(float distance) { group->GetTransform()->SetPosition({0, 0, distance}); }

    std::vector<std::string> Drawn() {
        engine.Tick(0.016);
        std::vector<std::string> names;
        for (const DrawItem& item : render->LastFramePlan().items) {
            names.push_back(item.renderer->GetName());
        }
        return names;
    }

    Engine engine;
    RenderSystem* render = nullptr;
    Camera* camera = nullptr;
    LODGroup* group = nullptr;
    std::vector<MeshRenderer*> levels;
};

TEST_F(LODGroupTest, LevelFollowsScreenHeightWithDistance) {
    // The view is 2 * d * tan(30 deg) = 1.155 d tall, so a 4 m car fills 3.46 / d of it.
    struct Case {
        float distance;
        int level;
        std::vector<std::string> drawn;
    };
    // The distances straddle the thresholds: 3.46 / 5.7 = 0.608 and 3.46 / 5.8 = 0.597 around 0.6,
    // 0.301 and 0.299 around 0.3, 0.1001 and 0.099 around 0.1.
    const Case cases[] = {
        {4.0f, 0, {"High"}}, {5.7f, 0, {"High"}}, {5.8f, 1, {"Medium"}}, {11.5f, 1, {"Medium"}},
        {11.6f, 2, {"Low"}}, {34.6f, 2, {"Low"}}, {35.0f, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        PlaceAt(c.distance);
        // SelectLOD gives the answer for a camera directly; CurrentLOD is read after the frame has
        // run and must agree.
        EXPECT_EQ(group->SelectLOD(*camera), c.level);
        EXPECT_EQ(Drawn(), c.drawn);
        EXPECT_EQ(group->CurrentLOD(), c.level);
    }
}

TEST_F(LODGroupTest, ForcedLevelAndBiasAndDisabledGroup) {
    PlaceAt(8.0f);
    group->ForceLOD(2);
    EXPECT_EQ(Drawn(), std::vector<std::string>{"Low"});
    group->ForceLOD(-1);
    // At 8 m the height is 0.433, which is Medium. Doubled by the bias it is 0.866, which selects
    // High.
    LODGroup::lodBias = 2.0f;
    EXPECT_EQ(group->SelectLOD(*camera), 0);
    // The bias is static and would carry over into later tests if it were not put back.
    LODGroup::lodBias = 1.0f;
    EXPECT_EQ(Drawn(), std::vector<std::string>{"Medium"});
    // Without its group every level draws.
    group->SetEnabled(false);
    std::vector<std::string> all = Drawn();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"High", "Low", "Medium"}));
}

// Cross-fading: inside a level's fade band the next level is drawn as well; animated, both the
// level left and the new one are drawn for the fade's duration of real time after a change.
TEST_F(LODGroupTest, CrossFadeDrawsBothLevelsInTheBandOrDuringTheAnimatedFade) {
    std::vector<LOD> lods = group->GetLODs();
    lods[1].fadeTransitionWidth = 0.5f; // Medium spans heights 0.6 to 0.3: it fades below 0.45
    group->SetLODs(lods);
    PlaceAt(9.0f); // height 0.385
    EXPECT_EQ(Drawn(), std::vector<std::string>{"Medium"}) << "no fade without the fade mode";
    group->fadeMode = LODFadeMode::CrossFade;
    std::vector<std::string> drawn = Drawn();
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<std::string>{"Low", "Medium"}));
    PlaceAt(6.5f); // height 0.53, above the band
    EXPECT_EQ(Drawn(), std::vector<std::string>{"Medium"});

    group->animateCrossFading = true;
    PlaceAt(4.0f);
    Drawn();
    Drawn();
    // 60 frames add 0.96 s, longer than the 0.5 s fade, so High is settled before the next change.
    for (int frame = 0; frame < 60; ++frame) {
        Drawn();
    }
    EXPECT_EQ(Drawn(), std::vector<std::string>{"High"});
    // Height 0.433 is inside Medium's band below 0.45, yet Low is not expected: with animation on,
    // the change of level starts the fade and the band does not.
    PlaceAt(8.0f);
    drawn = Drawn();
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<std::string>{"High", "Medium"})) << "the animated fade started";
    // 40 * 0.016 = 0.64 s, enough to outlast the fade.
    for (int frame = 0; frame < 40; ++frame) {
        Drawn();
    }
    EXPECT_EQ(Drawn(), std::vector<std::string>{"Medium"}) << "the fade ended after 0.5 s";

    GameObject* copy = Instantiate(group->GetGameObject());
    EXPECT_EQ(copy->GetComponent<LODGroup>()->fadeMode, LODFadeMode::CrossFade);
    EXPECT_TRUE(copy->GetComponent<LODGroup>()->animateCrossFading);
    EXPECT_EQ(copy->GetComponent<LODGroup>()->GetLODs()[1].fadeTransitionWidth, 0.5f);
    DestroyImmediate(copy);
}

} // namespace
