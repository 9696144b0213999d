// The current paint on a replay and through its hand-back, and the loop queries of a group replay,
// on a real Sedan with a painted panel of two material slots.

#include "ReplayPlayerFixture.h"

#include "damage/VehicleRuntimeMeshOwner.h"
#include "painting/ColorData.h"
#include "painting/WindowsColorData.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Shader.h"
#include "replay/playback/Tavik_ReplayData_LivePaint.h"

#include <cmath>

namespace {

using Data = Tavik_ReplayData;
using LivePaint = Tavik_ReplayData::LivePaint;
using Player = Tavik_ReplayData::VehiclePlayer;
using ob::Color;
using Recorded = Tavik_RecorderRecords::Recorded;

const Color Blue{0.1f, 0.2f, 0.9f, 1.0f};
const Color Green{0.1f, 0.8f, 0.2f, 1.0f};
const Color Tint{0.3f, 0.3f, 0.3f, 0.4f};

int ColorId() { return ob::ShaderProperty::Color(); }
int MetallicId() { return ob::ShaderProperty::Metallic(); }
int GlossinessId() { return ob::ShaderProperty::Glossiness(); }

// A Sedan with a panel whose slot 0 is body paint and whose slot 1, a glass material, is listed
// both among the body elements and among the window elements.
class ReplayLivePaintTest : public replay_player_test::ReplayPlayerFixture {
protected:
    RecordedCar rig;
    ColorData* body = nullptr;
    WindowsColorData* glass = nullptr;
    ob::MeshRenderer* panel = nullptr;
    std::shared_ptr<ob::Material> paint;
    std::shared_ptr<ob::Material> pane;

    void SetUp() override {
        ReplayPlayerFixture::SetUp();
        rig = SpawnSedan();
        ASSERT_NE(rig.car, nullptr);
        ob::GameObject* root = rig.car->GetGameObject();
        body = root->GetComponent<ColorData>();
        if (body == nullptr) {
            body = root->AddComponent<ColorData>();
        }
        glass = root->GetComponent<WindowsColorData>();
        if (glass == nullptr) {
            glass = root->AddComponent<WindowsColorData>();
        }
        ob::GameObject* object = ob::GameObject::Create("Painted panel", rig.car->GetTransform());
        object->GetTransform()->SetLocalPosition(ob::Vector3(0.0f, 1.0f, 0.0f));
        auto mesh = std::make_shared<ob::Mesh>("panel");
        mesh->vertices = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
        mesh->SetTriangles({0, 1, 2});
        object->AddComponent<ob::MeshFilter>()->SetSharedMesh(mesh);
        panel = object->AddComponent<ob::MeshRenderer>();
        paint = std::make_shared<ob::Material>("Standard");
        paint->name = "paint";
        paint->SetColor(ColorId(), Blue);
        paint->SetFloat(MetallicId(), 0.2f);
        paint->SetFloat(GlossinessId(), 0.4f);
        pane = std::make_shared<ob::Material>("Custom/CarGlassShader");
        pane->name = "pane";
        pane->SetColor(ColorId(), Blue);
        pane->SetFloat(MetallicId(), 0.3f);
        pane->SetFloat(GlossinessId(), 0.5f);
        pane->SetColor(LivePaint::GlassColorId(), Tint);
        panel->SetSharedMaterials({paint, pane});
        body->ElementsMeshForChangeColor.Elements.push_back({{panel}, {0, 1}});
        glass->ElementsMeshForChangeColor.Elements.push_back({{panel}, {1}});
    }

    // A repaint as the paint panel makes it: new values on the live material, the recordings told,
    // the revision raised.
    void Repaint(const std::shared_ptr<ob::Material>& material, const Color& color) {
        material->SetColor(ColorId(), color);
        Tavik_ReplayData::NotifyMaterialChanged(material);
        ++body->PaintRevision;
    }
    ob::Renderer* Proxy(const Player& player) const {
        ob::Renderer* proxy = nullptr;
        EXPECT_TRUE(player.TryGetVisual(panel, proxy));
        return proxy;
    }
    static Color BlockColor(const ob::Renderer& proxy, int slot, int id) {
        ob::MaterialPropertyBlock block;
        proxy.GetPropertyBlock(block, slot);
        return block.Sheet().GetColor(id, Color{-1.0f, -1.0f, -1.0f, -1.0f});
    }
};

// A slot named by the body and by the window elements is one slot with both flags, and the
// proxy's block for it receives all four properties; a body-only slot gets no window tint.
TEST_F(ReplayLivePaintTest, SlotListedForBodyAndGlassGetsAllFourProperties) {
    LivePaint::Lookup lookup = LivePaint::CreateLookup(body, glass, 4);
    ASSERT_EQ(lookup.size(), 1u);
    const std::vector<LivePaint::Slot>& slots = lookup.at(panel)->Slots();
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_TRUE(slots[0].Body && !slots[0].Glass);
    EXPECT_TRUE(slots[1].Body && slots[1].Glass);
    EXPECT_TRUE(LivePaint::CreateLookup(nullptr, nullptr, 4).empty());

    auto data = Record({rig}, 0.3);
    Player player(data->Vehicles[0], rig.recorder, false);
    player.Apply(0.15f, false);
    ob::Renderer* proxy = Proxy(player);
    ASSERT_NE(proxy, nullptr);
    ob::MaterialPropertyBlock block;
    proxy->GetPropertyBlock(block, 1);
    EXPECT_EQ(block.Sheet().GetColor(ColorId(), Color{}), Blue);
    EXPECT_EQ(block.Sheet().GetFloat(MetallicId(), -1.0f), 0.3f);
    EXPECT_EQ(block.Sheet().GetFloat(GlossinessId(), -1.0f), 0.5f);
    EXPECT_EQ(block.Sheet().GetColor(LivePaint::GlassColorId(), Color{}), Tint);
    proxy->GetPropertyBlock(block, 0);
    EXPECT_EQ(block.Sheet().GetFloat(MetallicId(), -1.0f), 0.2f);
    EXPECT_FALSE(block.Sheet().Has(LivePaint::GlassColorId()));
    player.Dispose();
}

// A repaint while the replay runs shows on the proxy at the next paint refresh, also with the
// playback clock standing still, but only once the revision moved; the recorded materials stay as
// they were, and the hand-back keeps the new paint on the material it restores.
TEST_F(ReplayLivePaintTest, RepaintDuringAReplayShowsOnTheProxiesAndSurvivesTheCommit) {
    auto data = Record({rig}, 0.3);
    Player player(data->Vehicles[0], rig.recorder, false);
    player.Apply(0.15f, false);
    ob::Renderer* proxy = Proxy(player);
    ASSERT_NE(proxy, nullptr);
    const std::shared_ptr<ob::Material> recorded = proxy->GetSharedMaterials().at(0);
    EXPECT_EQ(BlockColor(*proxy, 0, ColorId()), Blue);

    paint->SetColor(ColorId(), Green);
    player.RefreshPaint();
    EXPECT_EQ(BlockColor(*proxy, 0, ColorId()), Blue) << "no revision moved: nothing is copied";
    Repaint(paint, Green);
    player.RefreshPaint();
    EXPECT_EQ(BlockColor(*proxy, 0, ColorId()), Green) << "time stopped: the refresh paints";
    EXPECT_EQ(recorded->GetColor(ColorId()), Blue) << "the recorded material is not repainted";

    const float end = data->Duration();
    player.Apply(end, false);
    player.Dispose(true);
    player.CommitToLive(end);
    const std::shared_ptr<ob::Material> live = panel->GetSharedMaterials().at(0);
    EXPECT_NE(live, paint) << "the repainted material was restored from the recording";
    EXPECT_EQ(live->GetColor(ColorId()), Green) << "with the current paint on it";
    EXPECT_EQ(live->GetFloat(MetallicId()), 0.2f);
    EXPECT_EQ(panel->GetSharedMaterials().at(1), pane) << "the untouched pane stays";
}

// A live material list of another length comes back at exactly the recorded length, the paint taken
// from the live list before it changed.
TEST_F(ReplayLivePaintTest, MaterialCountMismatchGivesTheRecordedLength) {
    struct Case {
        const char* name;
        size_t live;
    };
    for (const Case& c : {Case{"one slot fewer", 1}, Case{"one slot more", 3}}) {
        SCOPED_TRACE(c.name);
        panel->SetSharedMaterials({paint, pane});
        auto data = Record({rig}, 0.15);
        auto repainted = std::make_shared<ob::Material>(*paint);
        repainted->SetColor(ColorId(), Green);
        std::vector<std::shared_ptr<ob::Material>> list = {repainted, pane, std::make_shared<ob::Material>()};
        list.resize(c.live);
        panel->SetSharedMaterials(list);

        Player player(data->Vehicles[0], rig.recorder, false);
        player.Apply(data->Duration(), false);
        player.Dispose(true);
        player.CommitToLive(data->Duration());
        const std::vector<std::shared_ptr<ob::Material>>& result = panel->GetSharedMaterials();
        ASSERT_EQ(result.size(), 2u);
        ASSERT_NE(result[0], nullptr);
        ASSERT_NE(result[1], nullptr);
        EXPECT_EQ(result[0]->GetColor(ColorId()), Green) << "the paint captured before the list changed";
        EXPECT_EQ(result[1]->GetColor(LivePaint::GlassColorId()), Tint);
    }
}

// A live material with the recorded copy's shader and checksum is left in place: no new material,
// no assignment, no word to a running recording.
TEST_F(ReplayLivePaintTest, SameShaderAndChecksumIsLeftAlone) {
    auto data = Record({rig}, 0.15);
    auto twin = std::make_shared<ob::Material>(*paint);
    twin->name = "twin";
    panel->SetSharedMaterials({twin, pane});

    Player player(data->Vehicles[0], rig.recorder, false);
    player.Apply(data->Duration(), false);
    player.Dispose(true);
    // A capture running now that records the panel.
    auto watching = Data::Create();
    watching->AddVehicle(rig.recorder);
    watching->Capture(0.0f);
    Data::Visual* watched = nullptr;
    for (const auto& visual : watching->Vehicles.at(0)->Visuals) {
        if (visual->Source.Get() == panel) {
            watched = visual.get();
        }
    }
    ASSERT_NE(watched, nullptr);
    ASSERT_FALSE(watched->MaterialsDirty);

    player.CommitToLive(data->Duration());
    EXPECT_EQ(panel->GetSharedMaterials().at(0), twin);
    EXPECT_EQ(panel->GetSharedMaterials().at(1), pane);
    const auto* owner = panel->GetGameObject()->GetComponent<VehicleRuntimeMeshOwner>();
    EXPECT_TRUE(owner == nullptr || owner->replayMaterials.count(ob::Ref<ob::Renderer>(panel)) == 0)
        << "no material was made";
    EXPECT_FALSE(watched->MaterialsDirty) << "no assignment was reported";
    watching->Release();
}

// ---- loop queries ----

class ReplayLoopTest : public replay_player_test::ReplayPlayerFixture {
protected:
    RecordedCar rig;
    std::shared_ptr<Data> data;
    std::shared_ptr<Data::Vehicle> track;
    // A saved recording of 10 s that the car loops.
    std::shared_ptr<Recorded> loop = std::make_shared<Recorded>();

    void SetUp() override {
        ReplayPlayerFixture::SetUp();
        rig = SpawnSedan();
        ASSERT_NE(rig.car, nullptr);
        loop->data = Data::Create();
        loop->data->Capture(10.0f);
        data = Data::Create();
        data->AddVehicle(rig.recorder);
        data->Seal();
        track = data->Vehicles.at(0);
    }
    void TearDown() override {
        loop->data->Release();
        ReplayPlayerFixture::TearDown();
    }
    void AddFrame(float time, const std::shared_ptr<Recorded>& playing, float loopTime) {
        Data::Frame frame;
        frame.Time = time;
        frame.Pose.position = rig.car->GetTransform()->GetPosition();
        frame.Pose.rotation = rig.car->GetTransform()->GetRotation();
        frame.Scale = ob::Vector3(1.0f);
        frame.Active = true;
        frame.LoopRecording = playing;
        frame.LoopTime = loopTime;
        track->Frames.Add(frame);
    }
};

// Across the loop's end the phase runs on through the wrap, then is taken modulo the duration.
TEST_F(ReplayLoopTest, LoopPhaseAcrossTheWrap) {
    AddFrame(0.0f, loop, 9.8f);
    AddFrame(0.1f, loop, 0.1f);
    Player player(track, nullptr, false);
    struct Case {
        float time;
        float phase;
    };
    for (const Case& c : {Case{0.05f, 9.95f}, Case{0.09f, 0.07f}, Case{0.0f, 9.8f}}) {
        SCOPED_TRACE(c.time);
        float phase = -1.0f;
        ASSERT_TRUE(player.TryGetLoopTime(c.time, loop, phase));
        EXPECT_NEAR(phase, c.phase, 1e-4f);
        std::shared_ptr<Recorded> found;
        ASSERT_TRUE(player.TryGetRecordedLoop(c.time, found, phase));
        EXPECT_EQ(found, loop);
        EXPECT_NEAR(phase, c.phase, 1e-4f);
    }
    float phase = -1.0f;
    EXPECT_FALSE(player.TryGetLoopTime(0.05f, std::make_shared<Recorded>(), phase)) << "another loop";
    EXPECT_EQ(phase, 0.0f);
}

// Whether the car goes back to its loop after the hand-back: not when it played that loop earlier
// and no longer did at the hand-back time.
TEST_F(ReplayLoopTest, CanResumeLoopTable) {
    auto other = std::make_shared<Recorded>();
    AddFrame(0.0f, loop, 1.0f);
    AddFrame(0.1f, loop, 1.1f);
    AddFrame(0.2f, nullptr, 0.0f);
    AddFrame(0.3f, other, 4.0f);
    AddFrame(0.4f, nullptr, 0.0f);
    Player player(track, nullptr, false);
    struct Case {
        float time;
        const std::shared_ptr<Recorded>* recording;
        bool resumes;
    };
    for (const Case& c : {Case{0.0f, &loop, true}, Case{0.05f, &loop, true}, Case{0.25f, &loop, false},
                          Case{0.25f, &other, true}, Case{0.35f, &loop, true}, Case{0.45f, &other, false}}) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(player.CanResumeLoop(c.time, *c.recording), c.resumes);
    }
    auto none = Data::Create();
    none->AddVehicle(rig.recorder);
    Player empty(none->Vehicles.at(0), nullptr, false);
    EXPECT_TRUE(empty.CanResumeLoop(0.0f, loop)) << "an empty track";
    float phase = -1.0f;
    std::shared_ptr<Recorded> found;
    EXPECT_FALSE(empty.TryGetRecordedLoop(0.0f, found, phase));
    EXPECT_FALSE(empty.TryGetLoopTime(0.0f, loop, phase));
    none->Release();
}

// A group replay that showed the car looping tells which loop and at which phase; past the loop
// it names none.
TEST_F(ReplayLoopTest, RecordedLoopNamesTheCarriedRecording) {
    AddFrame(0.0f, loop, 3.0f);
    AddFrame(0.1f, loop, 3.1f);
    AddFrame(0.2f, nullptr, 0.0f);
    Player player(track, nullptr, false);
    std::shared_ptr<Recorded> found;
    float phase = -1.0f;
    ASSERT_TRUE(player.TryGetRecordedLoop(0.05f, found, phase));
    EXPECT_EQ(found, loop);
    EXPECT_NEAR(phase, 3.05f, 1e-4f);
    EXPECT_FALSE(player.TryGetRecordedLoop(0.25f, found, phase));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(phase, 0.0f);
}

} // namespace
