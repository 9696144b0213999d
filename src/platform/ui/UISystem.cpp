/*
 * Turns the enabled canvases into flat node trees and answers pointer hits from them. Refresh
 * drives the work: ApplyScreen fits each root canvas to the window, Traverse flattens its
 * hierarchy and hashes it, Layout runs when needed, and ComputeNodeStates hands alpha, group flags
 * and clips from parent to child while sorting nodes into draw roots. A frame refreshes before its
 * events are processed and again after LateUpdate, just before the draw list is built from the
 * same trees. The trees hold plain pointers and are rebuilt in each Refresh; two stamps taken
 * there tell RaycastAll whether they are still current.
 */
#include "platform/ui/UISystem.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/InputSystem.h"
#include "platform/render/RenderSystem.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/CanvasScaler.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/ExecuteEvents.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Mask.h"
#include "platform/ui/RectTransform.h"

#include <algorithm>

namespace ob {

namespace {

// Set by the constructor, so once Get has added the module, later calls find it here.
UISystem* current = nullptr;

// The running hash is shifted into each step, so the order of the values matters: two siblings
// that swap places give a different result.
uint64_t Mix(uint64_t hash, uint64_t value) {
    hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    return hash;
}

} // namespace

UISystem::UISystem() : events(std::make_unique<EventSystem>(*this)) { current = this; }

UISystem::~UISystem() {
    // A system constructed later has taken over the pointer, and destroying this one must not
    // clear it.
    if (current == this) {
        current = nullptr;
    }
}

UISystem& UISystem::Get() {
    if (current != nullptr) {
        return *current;
    }
    // Input first, so that its frame start (polling) runs before ours (routing).
    InputSystem::Get();
    return *Engine::Instance().AddModule(std::make_unique<UISystem>());
}

// Unlike Get, this creates nothing: it returns null when no engine exists or no interface system
// has been made yet.
UISystem* UISystem::Find() { return Engine::HasInstance() ? current : nullptr; }

void UISystem::OnShutdown() {
    // No exit or deselect events while the engine goes down: scripts may be half gone.
    events = std::make_unique<EventSystem>(*this);
    // The provider captures this, so the renderer has to drop it before this object goes. The
    // renderer may already be gone, hence the lookup.
    if (providerSet) {
        if (RenderSystem* renderer = RenderSystem::Find()) {
            renderer->SetUIDrawListProvider(nullptr);
        }
        providerSet = false;
    }
}

void UISystem::OnObjectDestroyed(Object& object) {
    // The drawing order holds plain pointers until the next refresh; an interface object destroyed
    // at once (DestroyImmediate) makes it stale.
    if (dynamic_cast<RectTransform*>(&object) != nullptr || dynamic_cast<Graphic*>(&object) != nullptr) {
        // The stamp no longer matches the frame count, so the next RaycastAll refreshes first.
        // With no draw roots left, a draw list built before that refresh comes out empty instead
        // of following stale pointers.
        refreshedAtFrame = ~uint64_t(0);
        drawRootCount = 0;
        trees.clear();
    }
}

Vector2 UISystem::ScreenSize() const {
    InputSystem* input = InputSystem::Find();
    return input != nullptr ? input->ScreenSize() : Vector2(1280.0f, 720.0f);
}

void UISystem::RegisterCanvas(Canvas* canvas) {
    // Registering the same canvas twice keeps a single entry.
    if (std::find(canvases.begin(), canvases.end(), canvas) == canvases.end()) {
        canvases.emplace_back(canvas);
    }
    canvasesChangedSinceBuild = true;
    // Sized at once, so that code placing things right after creating the canvas sees its size.
    if (canvas->IsRootCanvas()) {
        ApplyScreen(*canvas, ScreenSize());
    }
}

void UISystem::UnregisterCanvas(Canvas* canvas) {
    // Entries whose canvas no longer exists are dropped in the same sweep.
    std::erase_if(canvases, [&](const Ref<Canvas>& c) { return !c || c.Get() == canvas; });
    canvasesChangedSinceBuild = true;
}

void UISystem::OnFrameStart() {
    // Layout comes first, so that events are tested against rectangles that match the current
    // window and hierarchy.
    UpdateLayout();
    events->Process();
}

void UISystem::OnAfterLateUpdate() {
    UpdateLayout();
    BuildDrawList();
    // Tried again each frame until a RenderSystem exists, then done once.
    if (!providerSet) {
        if (RenderSystem* renderer = RenderSystem::Find()) {
            // A scene activated at the end of the frame brings and takes canvases after this frame's
            // list was built: drawing the old list would show the new scene without its interface.
            renderer->SetUIDrawListProvider([this]() -> const UIDrawList* {
                // BuildDrawList clears the flag, so a change of canvases costs one extra build,
                // not one per call.
                if (canvasesChangedSinceBuild) {
                    UpdateLayout();
                    BuildDrawList();
                }
                return &drawList;
            });
            providerSet = true;
        }
    }
}

void UISystem::UpdateLayout() { Refresh(); }

void UISystem::ApplyScreen(Canvas& canvas, Vector2 screen) {
    CanvasScaler* scaler = canvas.GetGameObject()->GetComponent<CanvasScaler>();
    float scale = scaler != nullptr && scaler->IsActiveAndEnabled() ? scaler->ComputeScale(screen) : canvas.manualScale;
    RectTransform* rect = RectTransform::Of(canvas.GetGameObject());
    Vector2 size = screen / scale;
    // This runs for each root canvas in every Refresh. Without the early return, layoutDirty would
    // be set each time and no layout pass could be skipped.
    if (scale == canvas.appliedScale && screen == canvas.appliedScreen && rect->sizeDelta == size &&
        rect->anchorMin == Vector2(0.0f) && rect->anchorMax == Vector2(0.0f)) {
        return;
    }
    canvas.appliedScale = scale;
    canvas.appliedScreen = screen;
    rect->DriveAnchors(Vector2(0.0f), Vector2(0.0f));
    rect->DrivePivot(Vector2(0.5f));
    rect->DriveSizeDelta(size);
    rect->DriveAnchoredPosition(screen * 0.5f);
    Transform* transform = canvas.GetTransform();
    transform->SetLocalScale({scale, scale, 1.0f});
    // A root canvas has no parent rectangle to anchor to, so an empty one stands in for it.
    rect->SyncTransform(UIRect{});
    canvas.layoutDirty = true;
}

void UISystem::Refresh() {
    const Vector2 screen = ScreenSize();
    std::erase_if(canvases, [](const Ref<Canvas>& c) { return !c; });
    std::vector<Canvas*>& roots = rootScratch;
    roots.clear();
    for (const Ref<Canvas>& c : canvases) {
        if (c->IsActiveAndEnabled() && c->IsRootCanvas()) {
            roots.push_back(c.Get());
        }
    }
    // The position in canvases changes when a canvas unregisters and registers again, so the roots
    // are ordered by creationOrder instead.
    std::sort(roots.begin(), roots.end(),
              [](const Canvas* a, const Canvas* b) { return a->creationOrder < b->creationOrder; });
    trees.resize(roots.size());
    drawRootCount = 0;
    for (size_t i = 0; i < roots.size(); ++i) {
        Tree& tree = trees[i];
        tree.canvas = roots[i];
        ApplyScreen(*roots[i], screen);
        uint64_t hash = Traverse(tree);
        // The hash notices objects that are added, removed, reordered or switched on and off. A
        // changed size or anchor leaves it the same and has to arrive through layoutDirty.
        if (roots[i]->layoutDirty || hash != roots[i]->structureHash) {
            Layout(tree);
            // Cleared after Layout, so that anything marked dirty by the pass itself does not
            // cause another one.
            roots[i]->layoutDirty = false;
            roots[i]->structureHash = hash;
            ++layoutPassesSinceBuild;
        }
        // Runs even when layout was skipped, because group alpha, masks and sorting can change
        // without touching the hash.
        ComputeNodeStates(tree, static_cast<int>(i));
    }
    // Sorting waits until all trees are done, since ComputeNodeStates addresses draw roots by
    // index. Lower sortingOrder comes first and is painted first; equal values fall back to
    // creation order.
    std::stable_sort(drawRoots.begin(), drawRoots.begin() + static_cast<std::ptrdiff_t>(drawRootCount),
                     [](const DrawRoot& a, const DrawRoot& b) {
                         return a.sortingOrder != b.sortingOrder ? a.sortingOrder < b.sortingOrder : a.order < b.order;
                     });
    // Event handlers may change the interface in the middle of a frame, so the call count is
    // stamped as well as the frame.
    refreshedAtCalls = detail::eventHandlerCalls;
    refreshedAtFrame = Time::FrameCount();
}

// Lists the tree depth-first, parents before children and siblings in order. A root with children
// A and B, where A holds A1, becomes root, A, A1, B with indexes 0 to 3. Layout and
// ComputeNodeStates depend on a parent's index being lower than its children's.
uint64_t UISystem::Traverse(Tree& tree) {
    tree.nodes.clear();
    uint64_t hash = 0xCBF29CE484222325ull;
    std::vector<Pending>& stack = stackScratch;
    stack.clear();
    stack.push_back({tree.canvas->GetTransform(), -1, 0});
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        GameObject* go = p.transform->GetGameObject();
        // Skipping an object here, or below for want of a RectTransform, drops its whole subtree,
        // because its children are never pushed.
        if (!go->ActiveInHierarchy()) {
            continue;
        }
        RectTransform* rect = RectTransform::Find(go);
        if (rect == nullptr) {
            continue;
        }
        Node node;
        node.rect = rect;
        Graphic* graphic = rect->graphic.Get();
        // A disabled graphic counts as none, which also changes the hash and so triggers a layout.
        node.graphic = graphic != nullptr && graphic->IsActiveAndEnabled() ? graphic : nullptr;
        node.parent = p.parent;
        node.depth = p.depth;
        int index = static_cast<int>(tree.nodes.size());
        tree.nodes.push_back(node);
        hash = Mix(hash, reinterpret_cast<uintptr_t>(rect));
        hash = Mix(hash, static_cast<uint64_t>(p.parent + 1));
        hash = Mix(hash, reinterpret_cast<uintptr_t>(node.graphic));
        const std::vector<Transform*>& children = p.transform->Children();
        // The stack hands back the last item pushed, so children go on in reverse to come off in
        // sibling order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            stack.push_back({*it, index, p.depth + 1});
        }
    }
    return hash;
}

// A single forward pass is enough, since each node's parent has been completed before it. Nodes
// are appended to their draw root in tree order, which is also paint order.
void UISystem::ComputeNodeStates(Tree& tree, int treeIndex) {
    auto raycastable = [](const Canvas* canvas) {
        const GraphicRaycaster* raycaster = canvas->GetGameObject()->GetComponent<GraphicRaycaster>();
        // A canvas without a GraphicRaycaster still takes hits; only a disabled one switches them
        // off.
        return raycaster == nullptr || raycaster->IsActiveAndEnabled();
    };
    // The window-axis bounds of a local rectangle under a transform.
    auto worldBounds = [](const Matrix4x4& m, const UIRect& local) {
        // All four corners are needed because rotation can make any of them the extreme. A rotated
        // rectangle yields its enclosing box, so clips stay axis-aligned.
        Vector2 lo(INFINITY);
        Vector2 hi(-INFINITY);
        for (Vector2 corner :
             {local.Min(), local.Max(), Vector2(local.x, local.YMax()), Vector2(local.XMax(), local.y)}) {
            Vector2 world(MultiplyPoint(m, Vector3(corner, 0.0f)));
            lo = glm::min(lo, world);
            hi = glm::max(hi, world);
        }
        return UIRect::MinMax(lo, hi);
    };
    const Matrix4x4& rootToWorld = tree.canvas->GetTransform()->LocalToWorldMatrix();
    const int rootIndex = static_cast<int>(drawRootCount);
    AddDrawRoot(tree.canvas, treeIndex, raycastable(tree.canvas));
    std::vector<int>& nodeRoot = nodeRootScratch;
    nodeRoot.assign(tree.nodes.size(), rootIndex);
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        Node& n = tree.nodes[i];
        RectTransform& rt = *n.rect;
        int drawRoot = rootIndex;
        if (n.parent < 0) {
            n.local = rt.GetRect();
        } else {
            const Node& parent = tree.nodes[static_cast<size_t>(n.parent)];
            // The same formula as computeRect in Layout; the two must agree, or drawing and hits
            // would use other rectangles than the layout did.
            Vector2 size = parent.local.Size() * (rt.anchorMax - rt.anchorMin) + rt.sizeDelta;
            n.local = {-rt.pivot.x * size.x, -rt.pivot.y * size.y, size.x, size.y};
            n.alpha = parent.alpha;
            n.interactable = parent.interactable;
            n.blocksRaycasts = parent.blocksRaycasts;
            n.clipped = parent.childClipped;
            n.clip = parent.childClip;
            drawRoot = nodeRoot[static_cast<size_t>(n.parent)];
            Canvas* nested = rt.canvas.Get();
            if (nested != nullptr && nested->IsActiveAndEnabled() && nested->overrideSorting) {
                // Kept as an index, because AddDrawRoot may grow the vector and move its elements.
                drawRoot = static_cast<int>(drawRootCount);
                AddDrawRoot(nested, treeIndex, raycastable(nested));
                // A canvas with its own sorting escapes the clips of its ancestors, but still
                // inherits their alpha and group flags.
                n.clipped = false;
            }
        }
        if (Canvas* own = rt.canvas.Get(); own != nullptr && own->IsActiveAndEnabled() && own->HasRectClipping()) {
            // The canvas's clip rectangle goes through the root canvas's matrix, not through that
            // of the object holding it.
            UIRect bounds = worldBounds(rootToWorld, own->ClipRect());
            n.clip = n.clipped ? n.clip.Intersect(bounds) : bounds;
            n.clipped = true;
        }
        if (CanvasGroup* group = rt.canvasGroup.Get(); group != nullptr && group->IsActiveAndEnabled()) {
            // Ignoring parent groups replaces the inherited values. Otherwise alphas multiply, so
            // 0.5 inside 0.5 gives 0.25, and a flag stays true only if both are.
            if (group->ignoreParentGroups) {
                n.alpha = group->alpha;
                n.interactable = group->interactable;
                n.blocksRaycasts = group->blocksRaycasts;
            } else {
                n.alpha *= group->alpha;
                n.interactable = n.interactable && group->interactable;
                n.blocksRaycasts = n.blocksRaycasts && group->blocksRaycasts;
            }
        }
        Mask* mask = rt.mask.Get();
        bool masking = mask != nullptr && mask->IsActiveAndEnabled();
        // A hidden mask graphic is left out of drawing but still clips its children and can still
        // take pointer hits.
        n.hideGraphic = masking && !mask->showMaskGraphic;
        RectMask2D* rectMask = rt.rectMask.Get();
        masking = masking || (rectMask != nullptr && rectMask->IsActiveAndEnabled());
        if (masking) {
            UIRect bounds = worldBounds(rt.GetTransform()->LocalToWorldMatrix(), n.local);
            // Only the children's clip is narrowed; the masking object's own graphic keeps the
            // clip it inherited.
            n.childClip = n.clipped ? n.clip.Intersect(bounds) : bounds;
            n.childClipped = true;
        } else {
            n.childClip = n.clip;
            n.childClipped = n.clipped;
        }
        nodeRoot[i] = drawRoot;
        drawRoots[static_cast<size_t>(drawRoot)].nodes.push_back(static_cast<int>(i));
    }
}

// Reuses an entry left from an earlier refresh where there is one, so every field has to be set
// again here. The returned reference holds only until the next call.
UISystem::DrawRoot& UISystem::AddDrawRoot(Canvas* canvas, int tree, bool raycastable) {
    if (drawRootCount == drawRoots.size()) {
        drawRoots.emplace_back();
    }
    DrawRoot& root = drawRoots[drawRootCount++];
    root.canvas = canvas;
    root.tree = tree;
    root.sortingOrder = canvas->sortingOrder;
    root.order = canvas->creationOrder;
    root.raycastable = raycastable;
    root.nodes.clear();
    return root;
}

void UISystem::RaycastAll(Vector2 point, std::vector<RaycastResult>& results) {
    results.clear();
    // Refreshes when the trees are from another frame or when handlers have run since they were
    // built.
    if (refreshedAtFrame != Time::FrameCount() || refreshedAtCalls != detail::eventHandlerCalls) {
        Refresh();
    }
    // Paint order walked backwards, over roots and then over nodes, which puts the topmost hit
    // first.
    for (size_t r = drawRootCount; r-- > 0;) {
        const DrawRoot* root = &drawRoots[r];
        if (!root->raycastable) {
            continue;
        }
        const Tree& tree = trees[static_cast<size_t>(root->tree)];
        for (auto k = root->nodes.rbegin(); k != root->nodes.rend(); ++k) {
            const Node& n = tree.nodes[static_cast<size_t>(*k)];
            Graphic* g = n.graphic;
            // Only blocksRaycasts decides here; a graphic in a group that is not interactable is
            // still reported.
            if (g == nullptr || !g->raycastTarget || !n.blocksRaycasts) {
                continue;
            }
            if (n.clipped && !n.clip.Contains(point)) {
                continue;
            }
            // The inverse is computed only for graphics that passed the cheaper tests. Testing in
            // local space keeps the hit exact for rotated and scaled rectangles.
            Matrix4x4 inverse = glm::inverse(n.rect->GetTransform()->LocalToWorldMatrix());
            Vector2 local(MultiplyPoint(inverse, Vector3(point, 0.0f)));
            if (!n.local.Contains(local) || !g->IsRaycastLocationValid(point)) {
                continue;
            }
            results.push_back({g->GetGameObject(), point, root->sortingOrder, *k});
        }
    }
}

} // namespace ob
