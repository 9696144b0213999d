/*
 * Rebuilds a list of coloured quads from the scene hierarchy on each BuildDrawList call. Walk goes
 * down from every root with the rectangle to place children in, Place turns an image's anchors
 * into pixels, and Draw adds one quad or one for each filled cell. Alpha is not passed down the
 * walk: EffectiveAlpha climbs from the object towards its root for each image.
 */
#include "core/StandInUI.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"

#include <algorithm>
#include <cstdint>

namespace {

// Clamping first keeps the product within 0 to 255, so the cast cannot wrap; 0.5 gives 127.5,
// which rounds to 128.
uint8_t ToByte(float value) { return static_cast<uint8_t>(std::lround(ob::Mathf::Clamp01(value) * 255.0f)); }

void AddQuad(ob::UIDrawList& list, const ob::UIRect& rect, const ob::Color& color, float alpha) {
    // Index of the quad's first vertex, so it must be read before the four are added. With 8
    // vertices in the list the indices become 8, 9, 10 and 8, 10, 11.
    auto base = static_cast<uint32_t>(list.vertices.size());
    uint8_t r = ToByte(color.r), g = ToByte(color.g), b = ToByte(color.b), a = ToByte(color.a * alpha);
    const float x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width, y1 = rect.y + rect.height;
    list.vertices.push_back({{x0, y0}, {0, 0}, r, g, b, a});
    list.vertices.push_back({{x1, y0}, {1, 0}, r, g, b, a});
    list.vertices.push_back({{x1, y1}, {1, 1}, r, g, b, a});
    list.vertices.push_back({{x0, y1}, {0, 1}, r, g, b, a});
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) {
        list.indices.push_back(base + i);
    }
}

ob::UIRect Place(const StandInImage& image, const ob::UIRect& parent) {
    // Anchors 0.25 to 0.75 in a parent at x 100 and 800 wide give x 300 and width 400.
    ob::UIRect rect{parent.x + image.anchorMin.x * parent.width, parent.y + image.anchorMin.y * parent.height,
                    (image.anchorMax.x - image.anchorMin.x) * parent.width,
                    (image.anchorMax.y - image.anchorMin.y) * parent.height};
    float aspect = image.aspect;
    if (aspect <= 0.0f && !image.cells.empty()) {
        size_t columns = 0;
        for (const std::string& row : image.cells) {
            columns = std::max(columns, row.size());
        }
        // Columns over rows makes each cell square: 10 columns and 5 rows give 2.
        aspect = static_cast<float>(columns) / static_cast<float>(image.cells.size());
    }
    if (aspect > 0.0f && rect.width > 0.0f && rect.height > 0.0f) {
        // The largest box of this aspect that fits: for aspect 2 in 200 × 50 the width is min(200,
        // 100) = 100 and the height 50, and centring moves x by 50.
        float width = std::min(rect.width, rect.height * aspect);
        float height = width / aspect;
        rect = {rect.x + (rect.width - width) * 0.5f, rect.y + (rect.height - height) * 0.5f, width, height};
    }
    return rect;
}

void Draw(ob::UIDrawList& list, const StandInImage& image, const ob::UIRect& rect, float alpha) {
    if (image.cells.empty()) {
        AddQuad(list, rect, image.color, alpha);
        return;
    }
    size_t columns = 0;
    for (const std::string& row : image.cells) {
        // The longest row sets the cell width, so a shorter row starts at the left and leaves its
        // right end empty.
        columns = std::max(columns, row.size());
    }
    float cellWidth = rect.width / static_cast<float>(columns);
    float cellHeight = rect.height / static_cast<float>(image.cells.size());
    for (size_t y = 0; y < image.cells.size(); ++y) {
        for (size_t x = 0; x < image.cells[y].size(); ++x) {
            if (image.cells[y][x] == '#') {
                AddQuad(list,
                        {rect.x + static_cast<float>(x) * cellWidth, rect.y + static_cast<float>(y) * cellHeight,
                         cellWidth, cellHeight},
                        image.color, alpha);
            }
        }
    }
}

void Walk(ob::UIDrawList& list, const ob::GameObject& object, ob::UIRect parent) {
    if (!object.ActiveInHierarchy()) {
        return;
    }
    if (const StandInImage* image = object.GetComponent<StandInImage>()) {
        // Children are placed in the fitted rectangle, even when this image is too transparent to
        // be drawn. An object without an image hands on the rectangle it was given.
        parent = Place(*image, parent);
        float alpha = StandInCanvas::EffectiveAlpha(object);
        if (alpha > 0.0f && image->color.a > 0.0f) {
            Draw(list, *image, parent, alpha);
        }
    }
    for (ob::Transform* child : object.GetTransform()->Children()) {
        Walk(list, *child->GetGameObject(), parent);
    }
}

} // namespace

float StandInCanvas::EffectiveAlpha(const ob::GameObject& object) {
    float alpha = 1.0f;
    for (const ob::Transform* t = object.GetTransform(); t != nullptr; t = t->GetParent()) {
        if (const StandInCanvasGroup* group = t->GetGameObject()->GetComponent<StandInCanvasGroup>()) {
            alpha *= group->alpha;
            if (group->ignoreParentGroups) {
                break;
            }
        }
    }
    return alpha;
}

void StandInCanvas::BuildDrawList(ob::UIDrawList& list, float width, float height) {
    list.Clear();
    if (!ob::Engine::HasInstance()) {
        return;
    }
    const ob::SceneManager& scenes = ob::SceneManager::Instance();
    std::vector<const ob::Scene*> order;
    for (int i = 0; i < scenes.SceneCount(); ++i) {
        order.push_back(scenes.GetSceneAt(i));
    }
    // Persistent objects go last, so their quads follow those of the loaded scenes in the list.
    order.push_back(scenes.PersistentScene());
    const ob::UIRect window{0.0f, 0.0f, width, height};
    for (const ob::Scene* scene : order) {
        for (const ob::GameObject* root : scene->GetRootGameObjects()) {
            Walk(list, *root, window);
        }
    }
    if (!list.indices.empty()) {
        list.commands.push_back({nullptr, 0, static_cast<uint32_t>(list.indices.size()), false, {}});
    }
}
