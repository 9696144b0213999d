#pragma once

#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/ui/EventData.h"
#include "platform/ui/UIDrawList.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ob {

class Canvas;
class EventSystem;
class Graphic;
class RectTransform;
class Texture2D;
class Transform;

// The interface service. Each frame, after input polling (OnFrameStart), it lays out the canvases
// that changed and routes pointer, touch and keyboard events through the EventSystem; after
// LateUpdate it lays out again what scripts changed and builds the frame's UIDrawList: every root
// canvas by sortingOrder (nested canvases with overrideSorting in their own place), each drawn
// depth-first in sibling order, back to front. Graphics keep their meshes and window-pixel vertices
// until they change, so an unchanged interface costs a copy per graphic. The list goes to the
// renderer through RenderSystem's provider when a RenderSystem runs; DrawList() gives it otherwise.
// Created on first use (the first Canvas); it makes sure an InputSystem runs before it.
class UISystem final : public EngineModule {
public:
    // Counts of the last draw-list build (benchmarks and tests).
    struct Stats {
        int graphicsDrawn = 0;
        int graphicsCulled = 0;
        int meshesBuilt = 0;
        int verticesTransformed = 0;
        int layoutPasses = 0;
        int commands = 0;
    };

    UISystem();
    ~UISystem() override;
    UISystem(const UISystem&) = delete;
    UISystem& operator=(const UISystem&) = delete;

    // The running engine's interface system, added on first use; throws without a running engine.
    static UISystem& Get();
    static UISystem* Find();

    void OnFrameStart() override;
    void OnAfterLateUpdate() override;
    void OnShutdown() override;
    void OnObjectDestroyed(Object& object) override;

    EventSystem& Events() { return *events; }
    const UIDrawList& DrawList() const { return drawList; }
    const Stats& LastStats() const { return stats; }

    // The window size the canvases fill: the input system's (window pixels).
    Vector2 ScreenSize() const;

    // Lays out every canvas that changed and brings the drawing order up to date; the frame loop
    // calls it, and code that reads rectangles right after changing a layout may too.
    void UpdateLayout();
    // Rebuilds the draw list from the current state (OnAfterLateUpdate does it every frame).
    void BuildDrawList();
    // Every graphic under a window point (pixels, bottom-left origin) that takes pointer events,
    // topmost first; respects canvas order, sibling order, canvas groups, masks and raycasters.
    void RaycastAll(Vector2 screenPoint, std::vector<RaycastResult>& results);

    // Called by canvases while enabled; a root canvas is sized to the window at once.
    void RegisterCanvas(Canvas* canvas);
    void UnregisterCanvas(Canvas* canvas);

private:
    struct Node {
        RectTransform* rect = nullptr;
        Graphic* graphic = nullptr;
        int parent = -1;
        int depth = 0;
        // Local rectangle (after layout).
        UIRect local;
        float alpha = 1.0f;
        bool interactable = true;
        bool blocksRaycasts = true;
        bool hideGraphic = false;
        // Clip for this node's graphic, and for its children (world, bottom-left origin).
        bool clipped = false;
        UIRect clip;
        bool childClipped = false;
        UIRect childClip;
    };
    struct Tree {
        Canvas* canvas = nullptr;
        std::vector<Node> nodes;
    };
    struct DrawRoot {
        Canvas* canvas = nullptr;
        int tree = 0;
        int sortingOrder = 0;
        uint64_t order = 0;
        bool raycastable = true;
        std::vector<int> nodes;
    };

    void Refresh();
    void ApplyScreen(Canvas& canvas, Vector2 screen);
    uint64_t Traverse(Tree& tree);
    void ComputeNodeStates(Tree& tree, int treeIndex);
    void Layout(Tree& tree);
    void DrawNode(Node& node, float canvasScale, float screenHeight);

    struct Pending {
        Transform* transform;
        int parent;
        int depth;
    };
    DrawRoot& AddDrawRoot(Canvas* canvas, int tree, bool raycastable);

    std::unique_ptr<EventSystem> events;
    std::vector<Ref<Canvas>> canvases;
    std::vector<Tree> trees;
    // Only the first drawRootCount are in use; the rest keep their capacity for the next frame.
    std::vector<DrawRoot> drawRoots;
    size_t drawRootCount = 0;
    std::vector<Canvas*> rootScratch;
    std::vector<Pending> stackScratch;
    std::vector<int> nodeRootScratch;
    // The handler-call count when the trees were last rebuilt.
    uint64_t refreshedAtCalls = ~uint64_t(0);
    uint64_t refreshedAtFrame = ~uint64_t(0);
    UIDrawList drawList;
    Stats stats;
    bool providerSet = false;
    bool canvasesChangedSinceBuild = false;
    int layoutPassesSinceBuild = 0;
    // Last command's state while building.
    const Texture2D* whiteAtlas = nullptr;
    float whiteU = 0.0f;
    float whiteV = 0.0f;
};

} // namespace ob
