/*
 * Checks how a detachable part changes its appearance with damage, either by swapping textures on
 * its renderers or by swapping whole materials. The fixture hangs small parts on a Sedan, fully
 * configured before they wake, and the tests then set a strength and run the damage pass or a
 * single look method. Shared materials must stay untouched, so many checks compare pointers to
 * tell a renderer's own copy from the original. Helper classes stand in for the window tint and
 * listen to the replay hook. The remaining tests cover mismatched lists, ownership of the created
 * materials and reading the settings from JSON.
 */
#include "damage/Tavik_DetachablePart.h"
#include "damage/VehicleRuntimeMeshOwner.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Texture2D.h"
#include "vehicle/Tavik_ReplayHooks.h"
#include "vehicle/WindowsColorDataBase.h"

#include "SedanDamageFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using ob::Vector2;
using MaterialList = std::vector<std::shared_ptr<ob::Material>>;

// Simulated seconds per tick. The tests mostly tick once, to let a new part start or a destroyed
// one go.
constexpr double Step = 0.015;

// A window tint that paints glass in a colour of its own, on a copy.
class TestWindowTint : public WindowsColorDataBase {
    OB_COMPONENT(TestWindowTint)
    static constexpr ob::Color Tint{0.1f, 0.2f, 0.3f, 0.4f};
    // Number of calls, which lets a test show that just the glass slot was sent to be painted.
    int painted = 0;
    std::shared_ptr<ob::Material> PaintMaterial(std::shared_ptr<ob::Material> material) override {
        ++painted;
        // The tint goes on a copy, so the material passed in, which other parts may share, keeps
        // its properties.
        auto copy = std::make_shared<ob::Material>(*material);
        copy->SetColor("_BackgroundColor", Tint);
        return copy;
    }
};

// Counts the material arrays reported to the replay store per renderer, and puts the hook back.
class MaterialReports {
public:
    // The old hook is saved in the initialiser list, before the body replaces it. While this
    // object lives the old hook is not called.
    MaterialReports() : previous(Tavik_ReplayHooks::NotifyMaterialsChanged()) {
        Tavik_ReplayHooks::NotifyMaterialsChanged() = [this](ob::Renderer* renderer, const MaterialList& list) {
            ++count[renderer];
            last[renderer] = list;
        };
    }
    // The installed lambda points to this object, so the hook has to be put back before the object
    // is gone.
    ~MaterialReports() { Tavik_ReplayHooks::NotifyMaterialsChanged() = previous; }
    // A copy would not be the object the hook writes to, and its destructor would put the old hook
    // back too early.
    MaterialReports(const MaterialReports&) = delete;
    MaterialReports& operator=(const MaterialReports&) = delete;

    std::map<ob::Renderer*, int> count;
    // The list from the latest report, to be compared with what the renderer holds now.
    std::map<ob::Renderer*, MaterialList> last;

private:
    std::function<void(ob::Renderer*, const MaterialList&)> previous;
};

// Each call makes a separate object, and the tests recognise a texture by its pointer; the name
// just helps to read failures.
std::shared_ptr<ob::Texture> MakeTexture(const char* name) {
    auto texture = std::make_shared<ob::Texture2D>(2, 2);
    texture->name = name;
    return texture;
}

// A new material for each call. The copies made by a swap keep the name, so tests check the name
// to see which material a slot came from and the pointer to see whether it is a copy.
std::shared_ptr<ob::Material> MakeMaterial(const char* name, const char* shader = "Standard") {
    auto material = std::make_shared<ob::Material>(shader);
    material->name = name;
    return material;
}

// Puts parts with renderers on the Sedan of the base fixture and offers one builder for each of
// the two ways of changing looks.
class DetachablePartLooksTest : public SedanDamageFixture {
protected:
    // A fixed seed makes the drawn tilings the same on each run, so range and inequality checks
    // cannot fail now and then.
    ob::Random rng{20261227};
    std::shared_ptr<ob::Texture> damaged = MakeTexture("damaged");
    std::shared_ptr<ob::Texture> intact = MakeTexture("intact");
    std::shared_ptr<ob::Texture> inside = MakeTexture("inside damaged");
    MaterialList frontShared; // the shared materials the last texture part's front renderer started with

    void SetUp() override {
        SedanDamageFixture::SetUp();
        // A fatal failure in the base set-up ends that function but not this one, so it is checked
        // before the engine is used.
        if (!HasFatalFailure()) {
            engine.Tick(Step);
        }
    }

    // A renderer child of `parent` whose slots share `materials`.
    static ob::MeshRenderer* AddRenderer(ob::GameObject* parent, const char* name, const MaterialList& materials) {
        // Created under the part's object, so that a search through the part's children finds it
        // and destroying the part takes it along.
        ob::GameObject* go = ob::GameObject::Create(name, parent->GetTransform());
        auto* renderer = go->AddComponent<ob::MeshRenderer>();
        renderer->SetSharedMaterials(materials);
        return renderer;
    }

    // A door-like part on the car's body; `configure` runs before it wakes (its renderers are made
    // under the part's object first).
    Tavik_DetachablePart* AddPart(const std::function<void(Tavik_DetachablePart&, ob::GameObject&)>& configure) {
        ob::GameObject* go = ob::GameObject::Create("Looks part", car->GetTransform());
        // Kept inactive while components are added, so that nothing wakes half configured; a part
        // reads its settings when it starts.
        go->SetActive(false);
        go->GetTransform()->SetLocalPosition({1.2f, 0.6f, 0.0f});
        go->AddComponent<ob::BoxCollider>()->SetSize({0.1f, 0.6f, 1.0f});
        go->AddComponent<ob::Rigidbody>()->SetMass(20.0f);
        auto* j = go->AddComponent<ob::ConfigurableJoint>();
        // Hinged to the car's body with one limited rotation, like a real door, so that the damage
        // pass can also loosen or detach it.
        j->SetConnectedBody(car->rigid.Get());
        j->SetAngularXMotion(ob::JointMotion::Limited);
        j->SetLowAngularXLimit({-70.0f});
        auto* part = go->AddComponent<Tavik_DetachablePart>();
        // Set before waking, so that even a tiling drawn during set-up comes from the seeded
        // generator.
        part->random = &rng;
        configure(*part, *go);
        go->SetActive(true);
        // After this tick the part has started and, when it swaps textures, has applied the look
        // that fits its strength.
        engine.Tick(Step);
        return part;
    }

    // A texture-swapping part: one front renderer of two slots, one back renderer of one slot.
    Tavik_DetachablePart* TexturePart(ob::MeshRenderer*& front, ob::MeshRenderer*& back, float strength,
                                      bool randomTiling = false) {
        // The caller's front and back pointers are filled in here, before the part wakes.
        return AddPart([&](Tavik_DetachablePart& p, ob::GameObject& go) {
            front = AddRenderer(&go, "Front", {MakeMaterial("paint"), MakeMaterial("trim")});
            // Taken now because the part later gives the renderer its own instances, after which
            // the original materials could no longer be read from it.
            frontShared = front->GetSharedMaterials();
            back = AddRenderer(&go, "Back", {MakeMaterial("inside")});
            // Set before waking, so a part can be made that is damaged from the start.
            p.strength = strength;
            p.changerTexture.isChangeTexture = true;
            p.changerTexture.MeshList = {front};
            // Slot numbers within each listed renderer: both slots of the front one change.
            p.changerTexture.NumbersMat = {0, 1};
            p.changerTexture.BrakeTexture = {damaged};
            p.changerTexture.NormalTexture = {intact};
            p.changerTexture.RestorePropirtes = true;
            p.changerTexture.randomTilling = randomTiling;
            p.changerTexture.backTexture.BackFaceTexture = true;
            p.changerTexture.backTexture.MeshList = {back};
            p.changerTexture.backTexture.NumbersMat = {0};
            p.changerTexture.backTexture.BrakeTexture = {inside};
            p.changerTexture.backTexture.RestorePropirtes = true;
        });
    }

    // A material-swapping part: front renderer of two slots, back renderer of one.
    Tavik_DetachablePart* MaterialPart(ob::MeshRenderer*& front, ob::MeshRenderer*& back, const MaterialList& brake,
                                       const MaterialList& backBrake,
                                       const std::function<void(Tavik_DetachablePart&)>& more = {}) {
        return AddPart([&](Tavik_DetachablePart& p, ob::GameObject& go) {
            front = AddRenderer(&go, "Front", {MakeMaterial("paint"), MakeMaterial("glass")});
            back = AddRenderer(&go, "Back", {MakeMaterial("inside")});
            p.changerMaterials.ChangerMaterial = true;
            p.changerMaterials.MeshList = {front};
            // The intact set is what the renderer already shows, so an undamaged part needs no
            // change.
            p.changerMaterials.MaterialOriginal = front->GetSharedMaterials();
            p.changerMaterials.MaterialBrake = brake;
            p.changerMaterials.randomTilling = true;
            p.changerMaterials.backsMaterials.BackFaceTexture = true;
            p.changerMaterials.backsMaterials.MeshList = {back};
            p.changerMaterials.backsMaterials.MaterialOriginal = back->GetSharedMaterials();
            p.changerMaterials.backsMaterials.MaterialBrake = backBrake;
            // Runs last, so a test can override the settings above; by default it is empty and
            // skipped.
            if (more) {
                more(p);
            }
        });
    }
};

TEST_F(DetachablePartLooksTest, DamagedTexturesShowAtTexturePointAndIntactOnesJustAbove) {
    struct Case {
        float strength;
        bool damagedLook;
    };
    // 75 is the edge and still counts as damaged, 75.01 does not. The other two values lie well to
    // either side.
    for (const Case c : {Case{75.0f, true}, Case{75.01f, false}, Case{10.0f, true}, Case{100.0f, false}}) {
        SCOPED_TRACE(c.strength);
        ob::MeshRenderer* front = nullptr;
        ob::MeshRenderer* back = nullptr;
        Tavik_DetachablePart* part = TexturePart(front, back, 100.0f);
        const MaterialList shared = frontShared;
        // The part is built at full strength and the value is set afterwards, so the direct call
        // to CheckTextures decides the look, not the set-up.
        part->strength = c.strength;
        part->CheckTextures();
        for (int slot = 0; slot < 2; ++slot) {
            const ob::Material* m = front->GetSharedMaterials()[static_cast<size_t>(slot)].get();
            EXPECT_EQ(m->GetMainTexture(), c.damagedLook ? damaged : intact) << slot;
            EXPECT_EQ(m->GetMainColor(), c.damagedLook ? Tavik_DetachablePart::DamagedTint : ob::Color::White());
            // The renderer's own instance changed, never the model's shared material.
            EXPECT_NE(m, shared[static_cast<size_t>(slot)].get());
            // The shared material was made without a texture and must still have none.
            EXPECT_EQ(shared[static_cast<size_t>(slot)]->GetMainTexture(), nullptr);
        }
        const ob::Material* inner = back->GetSharedMaterials()[0].get();
        // Back faces have no intact texture of their own, so above the texture point they keep
        // none and get just the intact tint.
        EXPECT_EQ(inner->GetMainTexture(), c.damagedLook ? inside : nullptr);
        EXPECT_EQ(inner->GetMainColor(),
                  c.damagedLook ? Tavik_DetachablePart::DamagedBackTint : Tavik_DetachablePart::IntactBackTint);
    }
}

TEST_F(DetachablePartLooksTest, SetUpAndDamagePassAndDetachApplyTheLooks) {
    // A part that starts damaged shows it from its first frame.
    ob::MeshRenderer* front = nullptr;
    ob::MeshRenderer* back = nullptr;
    // Only the renderers matter here, so the returned part is ignored. No damage pass has run, so
    // the texture must come from the set-up.
    TexturePart(front, back, 50.0f);
    EXPECT_EQ(front->GetSharedMaterials()[0]->GetMainTexture(), damaged);

    // An intact one changes in the damage pass, and its back faces take the damaged tint on detaching.
    Tavik_DetachablePart* part = TexturePart(front, back, 100.0f);
    EXPECT_EQ(front->GetSharedMaterials()[0]->GetMainTexture(), intact);
    // Below the 75 of the texture point, yet the back faces still show the tint of an attached
    // part.
    part->strength = 60.0f;
    part->DamageParts();
    EXPECT_EQ(front->GetSharedMaterials()[1]->GetMainTexture(), damaged);
    EXPECT_EQ(back->GetSharedMaterials()[0]->GetMainColor(), Tavik_DetachablePart::DamagedBackTint);
    // Zero strength detaches the part in the same pass. The back texture stays the damaged one,
    // but its tint changes from the attached to the plain damaged colour.
    part->strength = 0.0f;
    part->DamageParts();
    ASSERT_TRUE(part->broken);
    EXPECT_EQ(back->GetSharedMaterials()[0]->GetMainTexture(), inside);
    EXPECT_EQ(back->GetSharedMaterials()[0]->GetMainColor(), Tavik_DetachablePart::DamagedTint);

    // A material-swapping part swaps in its damage pass.
    const MaterialList brake = {MakeMaterial("paint broken"), MakeMaterial("glass broken")};
    Tavik_DetachablePart* swapper = MaterialPart(front, back, brake, {MakeMaterial("inside broken")});
    EXPECT_EQ(front->GetSharedMaterials()[0]->name, "paint");
    // Swapping materials waits for the damage pass: until DamageParts runs, the intact set from
    // the builder is still shown.
    swapper->strength = 70.0f;
    swapper->DamageParts();
    EXPECT_EQ(front->GetSharedMaterials()[0]->name, "paint broken");
    EXPECT_EQ(back->GetSharedMaterials()[0]->name, "inside broken");
}

TEST_F(DetachablePartLooksTest, MaterialBrakeTestShowsDamageOnlyForTextureSwapping) {
    ob::MeshRenderer* front = nullptr;
    ob::MeshRenderer* back = nullptr;
    Tavik_DetachablePart* texturePart = TexturePart(front, back, 100.0f);
    texturePart->MaterialBrakeTest();
    // The test method sets 74, just under the 75 at which damaged textures appear.
    EXPECT_EQ(texturePart->strength, 74.0f);
    EXPECT_EQ(front->GetSharedMaterials()[0]->GetMainTexture(), damaged);

    Tavik_DetachablePart* materialPart =
        MaterialPart(front, back, {MakeMaterial("a"), MakeMaterial("b")}, {MakeMaterial("c")});
    materialPart->MaterialBrakeTest();
    EXPECT_EQ(materialPart->strength, 74.0f);
    // The strength drops here too, but the materials are not swapped, because that happens in
    // MaterialChange or the damage pass.
    EXPECT_EQ(front->GetSharedMaterials()[0]->name, "paint");
}

TEST_F(DetachablePartLooksTest, TilingRules) {
    // Material swapping without an authored range: a square scale in 0.8..1.2 and an offset in
    // 1..1.3 by 0..1, the same for every slot, and kept once chosen.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ob::MeshRenderer* front = nullptr;
        ob::MeshRenderer* back = nullptr;
        Tavik_DetachablePart* part =
            MaterialPart(front, back, {MakeMaterial("a"), MakeMaterial("b")}, {MakeMaterial("c")});
        part->strength = 70.0f;
        part->MaterialChange();
        // Set once a tiling has been chosen; from then on the part reuses the stored values.
        ASSERT_TRUE(part->Tilling);
        const Vector2 scale = part->changerMaterials.RandTillingSize;
        const Vector2 offset = part->changerMaterials.RandTilling;
        // One number is drawn and used for both directions, so the pattern is not stretched.
        EXPECT_EQ(scale.x, scale.y);
        EXPECT_GE(scale.x, 0.8f);
        EXPECT_LE(scale.x, 1.2f);
        EXPECT_GE(offset.x, 1.0f);
        EXPECT_LE(offset.x, 1.3f);
        EXPECT_GE(offset.y, 0.0f);
        EXPECT_LE(offset.y, 1.0f);
        for (const ob::MeshRenderer* r : {front, back}) {
            for (const auto& m : r->GetSharedMaterials()) {
                EXPECT_EQ(m->GetTextureScale("_MainTex"), scale);
                EXPECT_EQ(m->GetTextureOffset("_MainTex"), offset);
            }
        }
        // Swapped again (after a replay put the intact set back): the first tiling stays.
        part->changerMaterials.tempChangeTexture = false;
        // With the flag cleared the swap runs a second time; left set, the call would change
        // nothing and the check on the kept tiling would prove little.
        part->MaterialChange();
        EXPECT_EQ(part->changerMaterials.RandTillingSize, scale);
        EXPECT_EQ(front->GetSharedMaterials()[1]->GetTextureScale("_MainTex"), scale);
    }

    // An authored range is used as it is.
    ob::MeshRenderer* front = nullptr;
    ob::MeshRenderer* back = nullptr;
    Tavik_DetachablePart* ranged =
        MaterialPart(front, back, {MakeMaterial("a"), MakeMaterial("b")}, {}, [](Tavik_DetachablePart& p) {
            // Both ranges are authored and do not overlap, so swapping the X and Y values would be
            // noticed.
            p.changerMaterials.minAndMaxTillingX = {2.0f, 3.0f};
            p.changerMaterials.minAndMaxTillingY = {5.0f, 6.0f};
            p.changerMaterials.dontchangeOffset = true;
            p.changerMaterials.backsMaterials.BackFaceTexture = false;
        });
    ranged->strength = 70.0f;
    ranged->MaterialChange();
    const Vector2 scale = ranged->changerMaterials.RandTillingSize;
    // Here each direction is drawn from its own range, so the scale need not be square, and with
    // the offset change turned off the offset stays at zero.
    EXPECT_TRUE(scale.x >= 2.0f && scale.x <= 3.0f && scale.y >= 5.0f && scale.y <= 6.0f);
    EXPECT_EQ(front->GetSharedMaterials()[0]->GetTextureOffset("_MainTex"), Vector2(0.0f));

    // Texture swapping draws a new tiling at every damaging impact.
    Tavik_DetachablePart* textured = TexturePart(front, back, 100.0f, true);
    std::vector<Vector2> scales;
    // Three strengths, each under the texture point, so each pass counts as a damaging impact and
    // draws again.
    for (float strength : {70.0f, 60.0f, 50.0f}) {
        textured->strength = strength;
        textured->DamageParts();
        const Vector2 s = front->GetSharedMaterials()[0]->GetTextureScale("_MainTex");
        EXPECT_EQ(s.x, s.y);
        EXPECT_GE(s.x, 1.5f);
        EXPECT_LE(s.x, 3.0f);
        const Vector2 o = front->GetSharedMaterials()[0]->GetTextureOffset("_MainTex");
        EXPECT_TRUE(o.x >= 0.0f && o.x <= 0.5f && o.y >= 0.0f && o.y <= 0.25f);
        scales.push_back(s);
    }
    // Neighbouring draws must differ, unlike material swapping, where the first choice is kept.
    EXPECT_NE(scales[0], scales[1]);
    EXPECT_NE(scales[1], scales[2]);
}

TEST_F(DetachablePartLooksTest, BackFaceSwapLeavesTheSharedBrokenMaterialAlone) {
    const auto sharedInside = MakeMaterial("inside broken", Tavik_DetachablePart::GlassShader);
    // The version is compared after both swaps: an equal number shows that nothing was written to
    // the shared material in between.
    const uint64_t version = sharedInside->Version();
    ob::MeshRenderer* front = nullptr;
    ob::MeshRenderer* back = nullptr;
    ob::MeshRenderer* otherBack = nullptr;
    Tavik_DetachablePart* first = MaterialPart(front, back, {MakeMaterial("a"), MakeMaterial("b")}, {sharedInside});
    Tavik_DetachablePart* second =
        MaterialPart(front, otherBack, {MakeMaterial("a"), MakeMaterial("b")}, {sharedInside});
    // Both parts swap to the same broken inside material, each with a tiling of its own. Written
    // straight to the shared material, the second tiling would also change the first part.
    for (Tavik_DetachablePart* part : {first, second}) {
        part->strength = 70.0f;
        part->MaterialChange();
    }
    EXPECT_EQ(sharedInside->Version(), version);
    EXPECT_EQ(sharedInside->GetTextureScale("_MainTex"), Vector2(1.0f));
    EXPECT_NE(back->GetSharedMaterials()[0], sharedInside);
    // Each part has its own copy, so the copies can carry different tilings.
    EXPECT_NE(back->GetSharedMaterials()[0], otherBack->GetSharedMaterials()[0]);
    EXPECT_EQ(back->GetSharedMaterials()[0]->GetTextureScale("_MainTex"), first->changerMaterials.RandTillingSize);
    EXPECT_EQ(otherBack->GetSharedMaterials()[0]->GetTextureScale("_MainTex"),
              second->changerMaterials.RandTillingSize);
}

TEST_F(DetachablePartLooksTest, GlassTakesTheWindowTintAndOtherMaterialsStayAsTheyAre) {
    ob::MeshRenderer* front = nullptr;
    ob::MeshRenderer* back = nullptr;
    TestWindowTint* tint = nullptr;
    const auto glass = MakeMaterial("glass broken", Tavik_DetachablePart::GlassShader);
    const auto paint = MakeMaterial("paint broken");
    Tavik_DetachablePart* part = AddPart([&](Tavik_DetachablePart& p, ob::GameObject& go) {
        // Placed on the part's own object before it wakes, so the part can find it during set-up.
        tint = go.AddComponent<TestWindowTint>();
        front = AddRenderer(&go, "Front", {MakeMaterial("paint"), MakeMaterial("glass")});
        p.changerMaterials.ChangerMaterial = true;
        p.changerMaterials.MeshList = {front};
        p.changerMaterials.MaterialBrake = {paint, glass};
    });
    ASSERT_EQ(part->windowColorData.Get(), tint);
    // A material without the glass shader comes back as the same pointer, not as a copy, and null
    // comes back as null.
    EXPECT_EQ(part->CheckIfColorChanged(paint), paint);
    EXPECT_EQ(part->CheckIfColorChanged(nullptr), nullptr);
    part->strength = 70.0f;
    part->MaterialChange();
    // Once for the glass slot; neither the paint slot nor the two direct calls above reached the
    // tint.
    EXPECT_EQ(tint->painted, 1);
    EXPECT_EQ(front->GetSharedMaterials()[1]->GetColor("_BackgroundColor"), TestWindowTint::Tint);
    EXPECT_EQ(front->GetSharedMaterials()[0]->name, "paint broken");
    // The tint was written to the copy, so the broken glass material still lacks the property.
    EXPECT_FALSE(glass->HasProperty("_BackgroundColor"));

    // Without a tint among the parents, glass stays as it is.
    Tavik_DetachablePart* untinted =
        MaterialPart(front, back, {MakeMaterial("a"), MakeMaterial("b")}, {MakeMaterial("c")});
    ASSERT_EQ(untinted->windowColorData.Get(), nullptr);
    // With no tint to apply, even glass is returned unchanged, as the same pointer.
    EXPECT_EQ(untinted->CheckIfColorChanged(glass), glass);
}

TEST_F(DetachablePartLooksTest, ListsThatDoNotLineUpSkipTheirEntriesWithOneLogLinePerPart) {
    // Created before the parts, so lines logged during their set-up are counted too.
    ob::test::LogCapture log;
    ob::MeshRenderer* a = nullptr;
    ob::MeshRenderer* b = nullptr;
    Tavik_DetachablePart* part = AddPart([&](Tavik_DetachablePart& p, ob::GameObject& go) {
        a = AddRenderer(&go, "A", {MakeMaterial("a0"), MakeMaterial("a1")});
        b = AddRenderer(&go, "B", {MakeMaterial("b0")});
        p.changerTexture.isChangeTexture = true;
        // The gap in the middle keeps its index: a uses texture 0 and b would use texture 2, which
        // the list of two does not have.
        p.changerTexture.MeshList = {a, nullptr, b};
        // Slots 0 and 1 exist on a; 7 and -1 fit no renderer and must be skipped without reading
        // outside the slot list.
        p.changerTexture.NumbersMat = {0, 1, 7, -1};
        p.changerTexture.BrakeTexture = {damaged, damaged}; // none for b
        p.changerTexture.NormalTexture = {intact};
        p.changerTexture.backTexture.BackFaceTexture = true;
        p.changerTexture.backTexture.MeshList = {b};
        p.changerTexture.backTexture.NumbersMat = {3};
        p.changerTexture.backTexture.BrakeTexture = {};
        p.changerTexture.backTexture.RestorePropirtes = true;
    });
    // Several passes meet the same bad entries again, which would repeat the log line if it were
    // written each time.
    for (float strength : {70.0f, 60.0f, 50.0f}) {
        part->strength = strength;
        part->DamageParts();
    }
    part->CheckTextures();
    EXPECT_EQ(a->GetSharedMaterials()[0]->GetMainTexture(), damaged);
    EXPECT_EQ(a->GetSharedMaterials()[1]->GetMainTexture(), damaged);
    // No damaged texture lines up with b, so it is left as it was, while the valid entries for a
    // above still take effect.
    EXPECT_EQ(b->GetSharedMaterials()[0]->GetMainTexture(), nullptr);

    // Material lists shorter and longer than the renderer's slots.
    ob::MeshRenderer* front = nullptr;
    ob::MeshRenderer* back = nullptr;
    Tavik_DetachablePart* swapper =
        MaterialPart(front, back, {MakeMaterial("paint broken")}, {MakeMaterial("x"), MakeMaterial("y")});
    swapper->strength = 70.0f;
    swapper->DamageParts();
    EXPECT_EQ(front->GetSharedMaterials()[0]->name, "paint broken");
    // One broken material for two slots: the second slot keeps its intact glass.
    EXPECT_EQ(front->GetSharedMaterials()[1]->name, "glass");
    // Two broken materials for one slot: the surplus is ignored and the renderer does not gain a
    // slot.
    EXPECT_EQ(back->GetSharedMaterials().size(), 1u);
    EXPECT_EQ(back->GetSharedMaterials()[0]->name, "x");

    int lines = 0;
    for (const auto& line : log.Lines()) {
        lines += line.message.find("skipped") != std::string::npos ? 1 : 0;
    }
    // One line for each of the two parts, though the first has several bad entries and went
    // through four checks.
    EXPECT_EQ(lines, 2); // one per part
}

TEST_F(DetachablePartLooksTest, EachChangedRendererIsReportedOncePerAssignment) {
    // Declared before the part, so the reports sent during its set-up are recorded.
    MaterialReports reports;
    ob::MeshRenderer* front = nullptr;
    ob::MeshRenderer* back = nullptr;
    Tavik_DetachablePart* part = TexturePart(front, back, 100.0f);
    // The set-up's intact check: the front renderer gets its intact textures, the back its tint.
    EXPECT_EQ(reports.count[front], 1);
    EXPECT_EQ(reports.count[back], 1);
    part->strength = 70.0f;
    part->DamageParts();
    // Two slots changed, but the renderer was assigned once, so there is one more report: 1 from
    // set-up + 1 from the pass = 2.
    EXPECT_EQ(reports.count[front], 2);
    EXPECT_EQ(reports.count[back], 2);
    EXPECT_EQ(reports.last[front], front->GetSharedMaterials());

    reports.count.clear();
    Tavik_DetachablePart* swapper =
        MaterialPart(front, back, {MakeMaterial("a"), MakeMaterial("b")}, {MakeMaterial("c")});
    // A material-swapping part already shows its intact set, so set-up assigns nothing and reports
    // nothing.
    EXPECT_TRUE(reports.count.empty());
    swapper->strength = 70.0f;
    swapper->DamageParts();
    swapper->DamageParts(); // swapped once only
    EXPECT_EQ(reports.count[front], 1);
    EXPECT_EQ(reports.count[back], 1);
    EXPECT_EQ(reports.last[back], back->GetSharedMaterials());
    // Looking up a renderer adds it to the map, so a size of 2 means that no renderer beyond the
    // two just queried was reported.
    EXPECT_EQ(reports.count.size(), 2u);
}

TEST_F(DetachablePartLooksTest, MaterialsMadeAtRunTimeBelongToThePartsObjectAndGoWithIt) {
    ob::MeshRenderer* front = nullptr;
    ob::MeshRenderer* back = nullptr;
    Tavik_DetachablePart* textured = TexturePart(front, back, 100.0f);
    textured->strength = 70.0f;
    textured->DamageParts();
    Tavik_DetachablePart* swapper =
        MaterialPart(front, back, {MakeMaterial("a"), MakeMaterial("b")}, {MakeMaterial("c")});
    swapper->strength = 70.0f;
    swapper->DamageParts();
    // The texture part's renderer instances (three slots) and the swapper's copies (three slots).
    std::vector<std::weak_ptr<ob::Material>> made;
    // Weak pointers record the materials without keeping them alive, which the expiry check at the
    // end depends on.
    for (Tavik_DetachablePart* part : {textured, swapper}) {
        auto* owner = part->GetGameObject()->GetComponent<VehicleRuntimeMeshOwner>();
        ASSERT_NE(owner, nullptr);
        for (const auto* renderer : part->GetGameObject()->GetComponentsInChildren<ob::Renderer>()) {
            for (const auto& material : renderer->GetSharedMaterials()) {
                // Whatever material a renderer shows after the damage must be listed by the owner
                // component on the part's own object.
                EXPECT_NE(std::find(owner->materials.begin(), owner->materials.end(), material), owner->materials.end())
                    << material->name;
                made.push_back(material);
            }
        }
    }
    // Two front slots and one back slot for each part, 3 + 3 = 6, so no renderer was missed.
    EXPECT_EQ(made.size(), 6u);
    // The copy the swapper remembers in CopyMat has to be listed as well, not just the materials
    // on the renderers.
    EXPECT_NE(std::find(swapper->GetGameObject()->GetComponent<VehicleRuntimeMeshOwner>()->materials.begin(),
                        swapper->GetGameObject()->GetComponent<VehicleRuntimeMeshOwner>()->materials.end(),
                        swapper->CopyMat),
              swapper->GetGameObject()->GetComponent<VehicleRuntimeMeshOwner>()->materials.end());
    ob::Destroy(textured->GetGameObject());
    ob::Destroy(swapper->GetGameObject());
    // Destroy takes effect during the tick, so the objects and their owners are gone only after
    // it.
    engine.Tick(Step);
    for (const auto& material : made) {
        // Another owner anywhere, such as a cache or a hook, would keep a material alive and fail
        // here.
        EXPECT_TRUE(material.expired());
    }
}

TEST_F(DetachablePartLooksTest, TheLooksFieldsReadFromJson) {
    ob::MeshRenderer* a = nullptr;
    ob::MeshRenderer* b = nullptr;
    // The renderers are made but the look settings stay at their defaults, so the values checked
    // below come from the JSON.
    Tavik_DetachablePart* part = AddPart([&](Tavik_DetachablePart&, ob::GameObject& go) {
        a = AddRenderer(&go, "A", {MakeMaterial("a0")});
        b = AddRenderer(&go, "B", {MakeMaterial("b0")});
    });
    // The JSON names assets by path; registering these paths makes the loader return the very
    // objects the test holds, so results can be compared by pointer.
    ob::Resources::Register<ob::Texture>("Test/Damaged", [this] { return damaged; });
    ob::Resources::Register<ob::Texture>("Test/Intact", [this] { return intact; });
    const auto broken = MakeMaterial("broken");
    ob::Resources::Register<ob::Material>("Test/Broken", [broken] { return broken; });
    ob::FieldReadContext context;
    // Turns the numbers of a MeshList into objects: 1 is a, 2 is b, and an unknown number gives
    // null.
    context.resolve = [&](int64_t id) -> ob::Object* {
        return id == 1 ? static_cast<ob::Object*>(a) : id == 2 ? b : nullptr;
    };
    const ob::ComponentRegistry::TypeInfo* info = ob::ComponentRegistry::Find("Tavik_DetachablePart");
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->FindField("changerTexture"), nullptr);
    ASSERT_NE(info->FindField("changerMaterials"), nullptr);
    // Fields are looked up by name and read one at a time into the live part, nested groups
    // included.
    info->FindField("changerTexture")
        ->read(*part, nlohmann::json::parse(R"({"isChangeTexture": true, "MeshList": [1, 2], "NumbersMat": [0, 2],
            "BrakeTexture": ["Test/Damaged", "Test/Missing"], "NormalTexture": ["Test/Intact", null],
            "RestorePropirtes": true, "randomTilling": true,
            "backTexture": {"BackFaceTexture": true, "MeshList": [2], "NumbersMat": [1],
                            "BrakeTexture": ["Test/Damaged"], "RestorePropirtes": true}})"),
               context);
    const Tavik_DetachablePart::TextureChanger& t = part->changerTexture;
    EXPECT_TRUE(t.isChangeTexture && t.RestorePropirtes && t.randomTilling);
    ASSERT_EQ(t.MeshList.size(), 2u);
    EXPECT_EQ(t.MeshList[0].Get(), a);
    EXPECT_EQ(t.MeshList[1].Get(), b);
    EXPECT_EQ(t.NumbersMat, (std::vector<int32_t>{0, 2}));
    // The unregistered path gives a null entry rather than being dropped, so later entries keep
    // their index and still line up with MeshList.
    EXPECT_EQ(t.BrakeTexture, (std::vector<std::shared_ptr<ob::Texture>>{damaged, nullptr}));
    EXPECT_EQ(t.NormalTexture, (std::vector<std::shared_ptr<ob::Texture>>{intact, nullptr}));
    EXPECT_TRUE(t.backTexture.BackFaceTexture && t.backTexture.RestorePropirtes);
    ASSERT_EQ(t.backTexture.MeshList.size(), 1u);
    EXPECT_EQ(t.backTexture.MeshList[0].Get(), b);
    EXPECT_EQ(t.backTexture.NumbersMat, std::vector<int32_t>{1});
    EXPECT_EQ(t.backTexture.BrakeTexture, std::vector<std::shared_ptr<ob::Texture>>{damaged});

    info->FindField("changerMaterials")
        ->read(*part, nlohmann::json::parse(R"({"ChangerMaterial": true, "MaterialOriginal": [null],
            "MaterialBrake": ["Test/Broken", "Test/Nowhere"], "MeshList": [1], "randomTilling": true,
            "minAndMaxTillingX": [2, 3], "dontchangeOffset": true,
            "backsMaterials": {"BackFaceTexture": true, "MeshList": [2], "MaterialBrake": ["Test/Broken"]}})"),
               context);
    const Tavik_DetachablePart::TextureChangerMaterials& m = part->changerMaterials;
    EXPECT_TRUE(m.ChangerMaterial && m.randomTilling && m.dontchangeOffset);
    // An explicit null is kept as an entry, which differs from a list left out altogether.
    EXPECT_EQ(m.MaterialOriginal, MaterialList{nullptr});
    EXPECT_EQ(m.MaterialBrake, (MaterialList{broken, nullptr}));
    ASSERT_EQ(m.MeshList.size(), 1u);
    EXPECT_EQ(m.MeshList[0].Get(), a);
    EXPECT_EQ(m.minAndMaxTillingX, Vector2(2.0f, 3.0f));
    EXPECT_EQ(m.minAndMaxTillingY, Vector2(0.0f)); // missing: the default
    EXPECT_TRUE(m.backsMaterials.BackFaceTexture);
    ASSERT_EQ(m.backsMaterials.MeshList.size(), 1u);
    EXPECT_EQ(m.backsMaterials.MeshList[0].Get(), b);
    // The list is missing from the JSON and stays empty.
    EXPECT_TRUE(m.backsMaterials.MaterialOriginal.empty());
    EXPECT_EQ(m.backsMaterials.MaterialBrake, MaterialList{broken});
    // Reading the settings does not mark the materials as swapped, so the first damage pass can
    // still swap them.
    EXPECT_FALSE(m.tempChangeTexture);
}

} // namespace
