/*
 * Covers what a material stores, how its checksum follows that content, and how renderers share or
 * override it. Painted builds the same reference material on each call, so a test can change one
 * thing and compare checksums. Later tests check how shader and keywords settle queue and
 * blending, how shader defaults show through unset properties, and when a renderer makes its own
 * copy. Property blocks come last, as the way to vary a renderer while its material stays shared.
 */
#include "platform/render/Material.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Texture2D.h"

#include "RenderTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace ob;

namespace {

// Creates a new texture object on each call. Name and size both count towards a material's
// checksum, while two separate textures with the same name and size count as equal.
std::shared_ptr<Texture2D> NamedTexture(const char* name, int size = 4) {
    auto t = std::make_shared<Texture2D>(size, size);
    t->name = name;
    return t;
}

Material Painted() {
    // Holds at least one value of each kind the checksum cases alter: colour, float, int, vector,
    // texture, tiling and keyword.
    Material m("Standard");
    m.SetMainColor({0.8f, 0.1f, 0.1f, 1.0f});
    m.SetFloat("_Metallic", 0.7f);
    m.SetFloat("_Glossiness", 0.4f);
    m.SetInt("_Stripes", 2);
    m.SetVector("_Wind", {1, 0, 0, 0});
    m.SetMainTexture(NamedTexture("Paint"));
    m.SetMainTextureScale({2, 2});
    m.EnableKeyword("_NORMALMAP");
    return m;
}

} // namespace

TEST(MaterialTest, ChecksumChangesWithEveryKindOfContent) {
    struct Case {
        const char* what;
        std::function<void(Material&)> change;
    };
    // Each case changes one thing, often by as little as a single component: the first moves blue
    // from 0.1 to 0.2, the tiling case only the second axis. "_Stripes" is set from the int 2 to
    // the float 2.0, so the stored type has to count as well as the number.
    const Case cases[] = {
        {"colour",
         [](Material& m) {
             m.SetMainColor({0.8f, 0.1f, 0.2f, 1.0f});
         }},
        {"colour alpha",
         [](Material& m) {
             m.SetMainColor({0.8f, 0.1f, 0.1f, 0.5f});
         }},
        {"new colour", [](Material& m) { m.SetColor("_EmissionColor", Color::White()); }},
        {"float", [](Material& m) { m.SetFloat("_Metallic", 0.71f); }},
        {"int", [](Material& m) { m.SetInt("_Stripes", 3); }},
        {"vector",
         [](Material& m) {
             m.SetVector("_Wind", {1, 0, 0, 1});
         }},
        {"type of a value", [](Material& m) { m.SetFloat("_Stripes", 2.0f); }},
        {"texture reference", [](Material& m) { m.SetMainTexture(NamedTexture("Rust")); }},
        {"texture of another size", [](Material& m) { m.SetMainTexture(NamedTexture("Paint", 8)); }},
        {"unnamed texture", [](Material& m) { m.SetMainTexture(std::make_shared<Texture2D>(4, 4)); }},
        {"texture removed", [](Material& m) { m.SetMainTexture(nullptr); }},
        {"tiling",
         [](Material& m) {
             m.SetMainTextureScale({2, 3});
         }},
        {"offset",
         [](Material& m) {
             m.SetMainTextureOffset({0.5f, 0});
         }},
        {"keyword on", [](Material& m) { m.EnableKeyword("_EMISSION"); }},
        {"keyword off", [](Material& m) { m.DisableKeyword("_NORMALMAP"); }},
        {"render queue", [](Material& m) { m.SetRenderQueue(2001); }},
        {"transparent mode", [](Material& m) { m.EnableKeyword("_ALPHABLEND_ON"); }},
        {"shader", [](Material& m) { m.SetShader("Unlit/Texture"); }},
    };
    const uint64_t base = Painted().Checksum();
    // The base is in the set from the start, so a change must differ from the untouched material
    // and also from the changes before it.
    std::set<uint64_t> seen{base};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh material for each case, so changes do not pile up.
        Material m = Painted();
        c.change(m);
        EXPECT_NE(m.Checksum(), base);
        EXPECT_TRUE(seen.insert(m.Checksum()).second) << "same checksum as another change";
    }
}

TEST(MaterialTest, ChecksumDependsOnContentOnly) {
    Material a = Painted();
    // The same values set in another order, through ids, after detours, on a copy.
    Material b("Standard");
    b.EnableKeyword("_NORMALMAP");
    b.SetMainTextureScale({2, 2});
    b.SetMainTexture(NamedTexture("Paint"));
    b.SetVector(Shader::PropertyToID("_Wind"), {1, 0, 0, 0});
    b.SetInt("_Stripes", 2);
    b.SetFloat("_Glossiness", 0.4f);
    // Overwritten by the next line; the earlier value must leave no trace, and neither must the
    // keyword switched on and off below.
    b.SetFloat("_Metallic", 0.2f);
    b.SetFloat("_Metallic", 0.7f);
    b.EnableKeyword("_EMISSION");
    b.DisableKeyword("_EMISSION");
    b.SetMainColor({0.8f, 0.1f, 0.1f, 1.0f});
    EXPECT_EQ(a.Checksum(), b.Checksum());
    Material c = a;
    EXPECT_EQ(c.Checksum(), a.Checksum());
    c.SetMainColor({0, 0, 1, 1});
    // If the copy shared its values with the original, both checksums would move together and this
    // would fail.
    EXPECT_NE(c.Checksum(), a.Checksum());
    c.SetMainColor({0.8f, 0.1f, 0.1f, 1.0f});
    EXPECT_EQ(c.Checksum(), a.Checksum());
}

TEST(MaterialTest, StandardModesDecideQueueAndBlending) {
    struct Case {
        const char* shader;
        const char* keyword;
        int queue;
        int expectedQueue;
        BlendMode blend;
    };
    // A queue of -1 leaves the choice to shader and keyword. The explicit 2000 overrides only the
    // queue: that material still blends with AlphaBlend. An unknown shader falls back to opaque
    // geometry, and the glass shader is transparent without a keyword, which can still change its
    // blend mode.
    const Case cases[] = {
        {"Standard", nullptr, -1, RenderQueue::Geometry, BlendMode::Opaque},
        {"Standard", "_ALPHATEST_ON", -1, RenderQueue::AlphaTest, BlendMode::Opaque},
        {"Standard", "_ALPHABLEND_ON", -1, RenderQueue::Transparent, BlendMode::AlphaBlend},
        {"Standard", "_ALPHAPREMULTIPLY_ON", -1, RenderQueue::Transparent, BlendMode::Premultiplied},
        {"Standard", "_ALPHABLEND_ON", 2000, 2000, BlendMode::AlphaBlend},
        {"Unlit/Transparent", nullptr, -1, RenderQueue::Transparent, BlendMode::AlphaBlend},
        {"Particles/Additive", nullptr, -1, RenderQueue::Transparent, BlendMode::Additive},
        {"Custom/Unknown", nullptr, -1, RenderQueue::Geometry, BlendMode::Opaque},
        {"Custom/CarGlassShader", nullptr, -1, RenderQueue::Transparent, BlendMode::AlphaBlend},
        {"Custom/CarGlassShader", "_ALPHAPREMULTIPLY_ON", -1, RenderQueue::Transparent, BlendMode::Premultiplied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shader) + (c.keyword ? std::string(" ") + c.keyword : ""));
        Material m(c.shader);
        // Null stands for a material without keywords.
        if (c.keyword != nullptr) {
            m.EnableKeyword(c.keyword);
        }
        m.SetRenderQueue(c.queue);
        EXPECT_EQ(m.GetRenderQueue(), c.expectedQueue);
        EXPECT_EQ(m.GetBlendMode(), c.blend);
        // Transparency is judged by the queue and not by the blend mode, so moving a material to
        // another queue can change the answer.
        EXPECT_EQ(m.IsTransparent(), c.expectedQueue >= RenderQueue::FirstTransparent);
    }
    // The fallback for unknown names does not invent a description: the lookup gives null, so
    // callers have to handle it.
    EXPECT_EQ(Material("Custom/Unknown").GetShaderInfo(), nullptr);
}

TEST(MaterialTest, CarGlassShaderResolvesWithItsOwnDefaults) {
    const ShaderInfo* info = Shader::Find("Custom/CarGlassShader");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->family, ShaderFamily::Standard) << "lit like Standard";
    std::vector<std::string> names = Shader::BuiltInNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Custom/CarGlassShader"), names.end());

    Material glass("Custom/CarGlassShader");
    // The same pointer as from Shader::Find, so a material refers to the shared description
    // instead of holding a copy.
    EXPECT_EQ(glass.GetShaderInfo(), info);
    EXPECT_TRUE(glass.IsTransparent());
    Color tint = glass.GetColor("_BackgroundColor");
    EXPECT_NEAR(tint.a, 0.35f, 1e-6f) << "mostly see-through";
    EXPECT_GT(tint.b, tint.r) << "a grey-blue tint";
    EXPECT_GT(tint.r, 0.5f);
    EXPECT_EQ(glass.GetFloat("_IsInMaterial"), 0.0f);
    EXPECT_EQ(glass.GetMainColor(), Color::White()) << "the other properties keep Standard's defaults";
    // Getters fall back to the shader's defaults when nothing is stored, so a getter returning a
    // value does not mean the property was set; HasProperty tells the two apart.
    EXPECT_FALSE(glass.HasProperty("_BackgroundColor")) << "a default is not a stored value";

    glass.SetColor("_BackgroundColor", {0.1f, 0.2f, 0.3f, 0.6f});
    glass.SetFloat("_IsInMaterial", 1.0f);
    // A stored value wins over the shader's default, and copying the material carries it along.
    EXPECT_EQ(glass.GetColor("_BackgroundColor"), (Color{0.1f, 0.2f, 0.3f, 0.6f}));
    EXPECT_EQ(glass.GetFloat("_IsInMaterial"), 1.0f);
    Material copy(glass);
    EXPECT_EQ(copy.GetColor("_BackgroundColor"), (Color{0.1f, 0.2f, 0.3f, 0.6f}));
    EXPECT_EQ(copy.Checksum(), glass.Checksum());

    // Other shaders have no such defaults: the usual white and zero.
    Material standard("Standard");
    EXPECT_EQ(standard.GetColor("_BackgroundColor"), Color::White());
    // Nothing was stored for this property, so switching the shader is enough to change what the
    // getter returns: white before, the tint after.
    standard.SetShader("Custom/CarGlassShader");
    EXPECT_NEAR(standard.GetColor("_BackgroundColor").a, 0.35f, 1e-6f);
}

TEST(MaterialTest, RendererCopiesItsMaterialOnceAndOnlyWhenAsked) {
    Engine engine;
    auto paint = std::make_shared<Material>(Painted());
    paint->name = "Paint";
    MeshRenderer* a = test::AddMeshObject("A", Primitives::Cube(), paint, {});
    MeshRenderer* b = test::AddMeshObject("B", Primitives::Cube(), paint, {});

    EXPECT_EQ(a->GetSharedMaterial(), paint);
    // The first GetMaterial call copies the shared material for this renderer; later calls return
    // that same copy, as checked below.
    Material* own = a->GetMaterial();
    ASSERT_NE(own, paint.get());
    EXPECT_EQ(own->name, "Paint (Instance)");
    // The names differ but the checksums match, so a material's name is not part of its checksum.
    EXPECT_EQ(own->Checksum(), paint->Checksum());
    EXPECT_EQ(a->GetMaterial(), own);
    own->SetMainColor({0, 1, 0, 1});
    // Painting the copy green must not reach the shared material, which the second renderer still
    // uses.
    EXPECT_EQ(paint->GetMainColor(), (Color{0.8f, 0.1f, 0.1f, 1.0f}));
    EXPECT_EQ(b->GetSharedMaterial(), paint);

    // Replacing the slot drops the copy; the next GetMaterial copies the new one.
    a->SetSharedMaterial(paint);
    EXPECT_EQ(a->GetSharedMaterial(), paint);
    EXPECT_NE(a->GetMaterial(), paint.get());

    // A copied renderer shares what the original drew, and copies again when asked.
    GameObject* c = Instantiate(a->GetGameObject());
    auto* copy = c->GetComponent<MeshRenderer>();
    EXPECT_EQ(copy->GetSharedMaterial(), a->GetSharedMaterial());
    // Both calls may copy, but each renderer ends up with its own instance, so painting one does
    // not repaint the other.
    EXPECT_NE(copy->GetMaterial(), a->GetMaterial());
}

TEST(MaterialTest, PropertyBlocksOverrideWithoutCopying) {
    Engine engine;
    auto paint = std::make_shared<Material>("Standard");
    auto glass = std::make_shared<Material>("Standard");
    MeshRenderer* r = test::AddMeshObject("Car", Primitives::Cube(), paint, {});
    // Two materials give the renderer slots 0 and 1, which the indexed property blocks below refer
    // to.
    r->SetSharedMaterials({paint, glass});

    MaterialPropertyBlock whole;
    whole.SetColor("_Color", {1, 0, 0, 1});
    r->SetPropertyBlock(whole);
    MaterialPropertyBlock window;
    window.SetColor("_Color", {0, 0, 1, 0.3f});
    // With an index the block applies to that slot alone and takes precedence there over the block
    // set for the whole renderer.
    r->SetPropertyBlock(window, 1);

    ASSERT_NE(r->PropertyBlockFor(0), nullptr);
    // Slot 0 has no block of its own, so it gets the renderer-wide red; slot 1 gets its own blue.
    EXPECT_EQ(r->PropertyBlockFor(0)->GetColor("_Color"), (Color{1, 0, 0, 1}));
    EXPECT_EQ(r->PropertyBlockFor(1)->GetColor("_Color"), (Color{0, 0, 1, 0.3f}));
    // Overrides leave the material slots alone: the renderer still holds the shared material and
    // no copy was made.
    EXPECT_EQ(r->GetSharedMaterial(), paint);

    MaterialPropertyBlock read;
    r->GetPropertyBlock(read, 1);
    EXPECT_EQ(read.Checksum(), window.Checksum());
    EXPECT_NE(read.Checksum(), whole.Checksum());
    // Setting an empty block removes the override. Slot 1 then falls back to the renderer-wide
    // block, the very same object slot 0 sees.
    r->SetPropertyBlock(MaterialPropertyBlock{}, 1);
    EXPECT_EQ(r->PropertyBlockFor(1), r->PropertyBlockFor(0));
    // With the slot's block already gone, clearing the renderer-wide one leaves none.
    r->SetPropertyBlock(MaterialPropertyBlock{});
    EXPECT_FALSE(r->HasPropertyBlock());
}
