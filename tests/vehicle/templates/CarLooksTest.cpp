/*
 * Checks generated car looks first as raw pixels, then as registered resources. The pixel tests
 * call the paint generators directly and judge them by counting texels near a reference colour or
 * by averaging the colour steps between neighbouring columns and rows. The resource test registers
 * one car's looks under a path and loads the textures and materials back through the static
 * ob::Resources registry, so it resets that registry before and after. Comparisons with a
 * tolerance go through helpers that look at red, green and blue and leave alpha out.
 */
#include "vehicle/templates/CarLooks.h"
#include "platform/core/Resources.h"
#include "platform/render/Material.h"
#include "platform/render/Texture2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Far enough from BareMetal on each channel that plain paint can't count as a scratch: red differs
// by 0.12, green by 0.67 and blue by 0.70, against a tolerance of 0.1.
constexpr ob::Color Paint{0.62f, 0.08f, 0.07f, 1.0f};
constexpr ob::Color BareMetal{0.74f, 0.75f, 0.77f, 1.0f};

// Each channel has to be inside the limit on its own, so one channel that is far off can't be
// averaged away.
bool Near(const ob::Color& a, const ob::Color& b, float within) {
    return std::fabs(a.r - b.r) < within && std::fabs(a.g - b.g) < within && std::fabs(a.b - b.b) < within;
}
float Difference(const ob::Color& a, const ob::Color& b) {
    return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
}

// What a damaged panel shows: scratches down to bare metal, crumples and grime over the paint,
// none of which an intact panel has; the same seed draws the same texels on every run.
TEST(CarLooksTest, DamagedPaintIsScratchedToBareMetalCrumpledAndGrimyIntactPaintIsNot) {
    const std::shared_ptr<ob::Texture2D> intact = CarLooks::IntactPaint(Paint, 7u);
    const std::shared_ptr<ob::Texture2D> damaged = CarLooks::DamagedPaint(Paint, 0);
    // The loops below read up to TextureSize in both directions, so a wrong size has to stop the
    // test here.
    ASSERT_EQ(damaged->Width(), CarLooks::TextureSize);
    ASSERT_EQ(damaged->Height(), CarLooks::TextureSize);
    EXPECT_EQ(damaged->Pixels(), CarLooks::DamagedPaint(Paint, 0)->Pixels()) << "deterministic";
    EXPECT_NE(damaged->Pixels(), CarLooks::DamagedPaint(Paint, 1)->Pixels()) << "another variant, another pattern";
    int scratched = 0, darkened = 0, intactScratched = 0, intactOff = 0;
    for (int y = 0; y < CarLooks::TextureSize; ++y) {
        for (int x = 0; x < CarLooks::TextureSize; ++x) {
            const ob::Color d = damaged->GetPixel(x, y);
            const ob::Color i = intact->GetPixel(x, y);
            scratched += Near(d, BareMetal, 0.1f) ? 1 : 0;
            // Red alone decides: 0.75 of the paint's 0.62 is 0.465. A texel counted as scratched
            // has red above 0.64, so no texel is counted as both.
            darkened += d.r < Paint.r * 0.75f ? 1 : 0;
            intactScratched += Near(i, BareMetal, 0.1f) ? 1 : 0;
            intactOff += Near(i, Paint, 0.03f) ? 0 : 1;
        }
    }
    const int texels = CarLooks::TextureSize * CarLooks::TextureSize;
    // The limits are shares of the texture, so they follow TextureSize: over 1% and under 25%
    // scratched, over 5% darkened.
    EXPECT_GT(scratched, texels / 100) << "scratches";
    EXPECT_LT(scratched, texels / 4) << "paint left between them";
    EXPECT_GT(darkened, texels / 20) << "creases and grime";
    EXPECT_EQ(intactScratched, 0);
    EXPECT_EQ(intactOff, 0) << "intact paint is the paint colour";
}

// Damage textures are tiled at random across a panel: across their edges they run on as smoothly
// as between any two neighbouring columns inside.
TEST(CarLooksTest, DamagedPaintTilesWithoutASeam) {
    const std::shared_ptr<ob::Texture2D> damaged = CarLooks::DamagedPaint(Paint, 2);
    const int n = CarLooks::TextureSize;
    // Averaging over the whole column keeps one scratch that crosses it from deciding the result.
    auto columnStep = [&](int a, int b) {
        float sum = 0.0f;
        for (int y = 0; y < n; ++y) {
            sum += Difference(damaged->GetPixel(a, y), damaged->GetPixel(b, y));
        }
        return sum / static_cast<float>(n);
    };
    auto rowStep = [&](int a, int b) {
        float sum = 0.0f;
        for (int x = 0; x < n; ++x) {
            sum += Difference(damaged->GetPixel(x, a), damaged->GetPixel(x, b));
        }
        return sum / static_cast<float>(n);
    };
    // The yardstick is the largest step found between adjacent columns or rows; k starts at 1, so
    // the pair (k - 1, k) never wraps.
    float inside = 0.0f;
    for (int k = 1; k < n; ++k) {
        inside = std::max({inside, columnStep(k - 1, k), rowStep(k - 1, k)});
    }
    // In a tiled texture column n - 1 lies beside column 0. With a largest inner step of 0.10, the
    // seam may reach 0.15.
    EXPECT_LE(columnStep(n - 1, 0), inside * 1.5f);
    EXPECT_LE(rowStep(n - 1, 0), inside * 1.5f);
}

// A car's looks sit under its resource path, drawn on first load: intact and damaged paint
// materials over their textures, primer, and glass on the car glass shader in the car's tint.
TEST(CarLooksTest, ACarsLooksAreRegisteredUnderItsPathAndDrawnFromItsColours) {
    ob::Resources::Reset();
    const std::string car = "Tavik Assets/MainCars/Test";
    CarLooks::Colors colors;
    colors.paint = {0.1f, 0.3f, 0.8f, 1.0f};
    colors.glass = {0.2f, 0.2f, 0.25f, 0.5f};
    CarLooks::Register(car, colors);
    for (const char* texture : {"Paint", "Damaged1", "Damaged2", "Damaged3", "Livery", "LiveryDamaged", "Trim",
                                "TrimDamaged", "Primer", "PrimerDamaged", "CrackedGlass"}) {
        SCOPED_TRACE(texture);
        const auto loaded = ob::Resources::Load<ob::Texture>(car + "/" + texture);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->GetWidth(), CarLooks::TextureSize);
        EXPECT_EQ(loaded->wrapMode, ob::TextureWrapMode::Repeat);
    }
    const auto paint = ob::Resources::Load<ob::Material>(CarLooks::PaintMaterial(car));
    ASSERT_TRUE(paint);
    // The car's colour has to come from the texture, which the texel check below compares with
    // colors.paint.
    EXPECT_EQ(paint->GetMainColor(), ob::Color::White());
    const auto paintTexture = std::dynamic_pointer_cast<ob::Texture2D>(paint->GetMainTexture());
    ASSERT_TRUE(paintTexture);
    // Comparing pointers shows that the material holds the very texture the registry hands out,
    // not a second drawing of it.
    EXPECT_EQ(paintTexture, ob::Resources::Load<ob::Texture>(CarLooks::PaintTexture(car)));
    EXPECT_TRUE(Near(paintTexture->GetPixel(5, 5), colors.paint, 0.03f));
    for (int v = 0; v < CarLooks::DamageVariants; ++v) {
        const auto damaged = ob::Resources::Load<ob::Material>(CarLooks::DamagedPaintMaterial(car, v));
        ASSERT_TRUE(damaged);
        EXPECT_EQ(damaged->GetMainTexture(), ob::Resources::Load<ob::Texture>(CarLooks::DamagedPaintTexture(car, v)));
    }
    EXPECT_NE(CarLooks::DamagedPaintTexture(car, 0), CarLooks::DamagedPaintTexture(car, 1));
    for (const std::string& path : {CarLooks::GlassMaterial(car), CarLooks::CrackedGlassMaterial(car)}) {
        SCOPED_TRACE(path);
        const auto glass = ob::Resources::Load<ob::Material>(path);
        ASSERT_TRUE(glass);
        EXPECT_EQ(glass->GetShaderName(), CarLooks::GlassShader);
        EXPECT_EQ(glass->GetColor("_BackgroundColor"), colors.glass);
        EXPECT_EQ(glass->GetFloat("_IsInMaterial"), 0.0f);
        EXPECT_TRUE(glass->IsTransparent());
    }
    EXPECT_TRUE(ob::Resources::Load<ob::Material>(CarLooks::CrackedGlassMaterial(car))->GetMainTexture());
    ob::Resources::Reset();
}

} // namespace
