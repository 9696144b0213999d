/*
 * Works out the rectangles of one canvas tree and writes them to its objects. It relies on the
 * node order, parents before children: a backward loop meets children first, a forward loop meets
 * parents first, and no recursion is needed. Sizes decided by fitters go into the RectTransforms,
 * while the local rects array is a working copy that must be recomputed after each such change. A
 * tree without active groups or fitters takes a short path that only places objects by their
 * anchors.
 */
#include "platform/ui/UISystem.h"

#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/RectTransform.h"

#include <algorithm>

namespace ob {

namespace {

// A disabled component counts as missing, so switching one off removes its effect on the layout.
template <typename T> T* Live(const Ref<T>& ref) {
    T* t = ref.Get();
    return t != nullptr && t->IsActiveAndEnabled() ? t : nullptr;
}

// One layout property from several sources: the highest priority with a value (≥ 0) wins, the
// largest value among equals.
struct Candidate {
    int priority = -1000000;
    // A negative value means that no source has offered anything yet; Get turns it into 0.
    float value = -1.0f;

    // A graphic offering 80 at priority 0 loses to an element offering 50 at priority 1, but wins
    // if both have priority 0. Negative offers are skipped at any priority, so an unset property
    // hides nothing.
    void Offer(float v, int p) {
        if (v < 0.0f) {
            return;
        }
        if (p > priority) {
            priority = p;
            value = v;
        } else if (p == priority) {
            value = std::max(value, v);
        }
    }
    float Get() const { return value < 0.0f ? 0.0f : value; }
};

} // namespace

// The canvas's layout: for each axis, layout sizes bottom-up (children before their groups), then
// fitters and groups top-down, so that a group sizes children that then lay out their own. Text
// heights are asked for after the widths are set. Positions are written to the Transforms last.
void UISystem::Layout(Tree& tree) {
    std::vector<Node>& nodes = tree.nodes;
    const size_t count = nodes.size();
    // Children of each node in sibling order, as ranges of one flat list.
    std::vector<int> childStart(count + 1, 0);
    // Each child is counted one slot after its parent's, so the running sum below turns counts
    // into start offsets. A root with two leaf children gives 0, 2, 2, 2: the root owns entries 0
    // and 1, and the leaves have empty ranges.
    for (const Node& n : nodes) {
        if (n.parent >= 0) {
            ++childStart[static_cast<size_t>(n.parent) + 1];
        }
    }
    for (size_t i = 0; i < count; ++i) {
        childStart[i + 1] += childStart[i];
    }
    std::vector<int> children(count);
    // The next free entry for each parent. It is a copy, because childStart must keep the range
    // starts.
    std::vector<int> fill(childStart.begin(), childStart.end() - 1);
    for (size_t i = 0; i < count; ++i) {
        if (nodes[i].parent >= 0) {
            children[static_cast<size_t>(fill[static_cast<size_t>(nodes[i].parent)]++)] = static_cast<int>(i);
        }
    }

    std::vector<LayoutGroup*> groups(count, nullptr);
    std::vector<ContentSizeFitter*> fitters(count, nullptr);
    std::vector<bool> needed(count, false);
    for (size_t i = 0; i < count; ++i) {
        groups[i] = Live(nodes[i].rect->layoutGroup);
        fitters[i] = Live(nodes[i].rect->fitter);
    }
    for (size_t i = 0; i < count; ++i) {
        int parent = nodes[i].parent;
        // A plain child of a group needs its sizes measured as well, because gather passes them to
        // the group.
        needed[i] = groups[i] != nullptr || fitters[i] != nullptr ||
                    (parent >= 0 && groups[static_cast<size_t>(parent)] != nullptr);
    }
    // Rectangles top-down from the parents' (which are final when a child is reached).
    std::vector<UIRect> rects(count);
    // With a parent 400 wide, anchors 0.25 to 0.75 and a sizeDelta of 20, the width is 400 * 0.5 +
    // 20 = 220, and a pivot of 0.5 puts the left edge at -110. The parent's entry in rects must be
    // up to date.
    auto computeRect = [&](size_t i) {
        const RectTransform& rt = *nodes[i].rect;
        int parent = nodes[i].parent;
        Vector2 parentSize = parent >= 0 ? rects[static_cast<size_t>(parent)].Size() : Vector2(0.0f);
        Vector2 size = parentSize * (rt.anchorMax - rt.anchorMin) + rt.sizeDelta;
        rects[i] = {-rt.pivot.x * size.x, -rt.pivot.y * size.y, size.x, size.y};
    };
    auto syncAll = [&] {
        for (size_t i = 0; i < count; ++i) {
            computeRect(i);
            int parent = nodes[i].parent;
            nodes[i].rect->SyncTransform(parent >= 0 ? rects[static_cast<size_t>(parent)] : UIRect{});
        }
    };
    // Nothing would drive a size here, so anchors and sizeDelta already give the final rectangles.
    if (std::none_of(needed.begin(), needed.end(), [](bool b) { return b; })) {
        syncAll();
        return;
    }

    std::vector<Vector2> minSize(count, Vector2(0.0f));
    std::vector<Vector2> preferredSize(count, Vector2(0.0f));
    std::vector<Vector2> flexibleSize(count, Vector2(0.0f));
    std::vector<LayoutChild> buffer;
    // Fills the one shared buffer, which holds until the next call. Children that ignore layout
    // are left out and so take no space in the group.
    auto gather = [&](size_t i) {
        buffer.clear();
        for (int k = childStart[i]; k < childStart[i + 1]; ++k) {
            auto c = static_cast<size_t>(children[static_cast<size_t>(k)]);
            LayoutElement* element = Live(nodes[c].rect->layoutElement);
            if (element != nullptr && element->GetIgnoreLayout()) {
                continue;
            }
            buffer.push_back({nodes[c].rect, minSize[c], preferredSize[c], flexibleSize[c]});
        }
    };

    for (int axis = 0; axis < 2; ++axis) {
        // Going backwards, a group finds the sizes of its children already measured for this axis.
        for (size_t i = count; i-- > 0;) {
            if (!needed[i]) {
                continue;
            }
            Candidate min;
            Candidate preferred;
            Candidate flexible;
            if (LayoutGroup* group = groups[i]) {
                gather(i);
                // The totals read below come from this call, so it has to run first.
                group->CalculateLayoutInput(axis, buffer);
                min.Offer(group->TotalMin(axis), 0);
                preferred.Offer(group->TotalPreferred(axis), 0);
                flexible.Offer(group->TotalFlexible(axis), 0);
            }
            if (Graphic* graphic = nodes[i].graphic) {
                min.Offer(axis == 0 ? graphic->MinWidth() : graphic->MinHeight(), 0);
                preferred.Offer(axis == 0 ? graphic->PreferredWidth() : graphic->PreferredHeight(), 0);
                flexible.Offer(axis == 0 ? graphic->FlexibleWidth() : graphic->FlexibleHeight(), 0);
            }
            if (LayoutElement* element = Live(nodes[i].rect->layoutElement)) {
                // Groups and graphics offer at priority 0, so an element above 0 overrides them,
                // one at 0 competes by size, and one below 0 only fills gaps.
                int p = element->GetLayoutPriority();
                min.Offer(axis == 0 ? element->GetMinWidth() : element->GetMinHeight(), p);
                preferred.Offer(axis == 0 ? element->GetPreferredWidth() : element->GetPreferredHeight(), p);
                flexible.Offer(axis == 0 ? element->GetFlexibleWidth() : element->GetFlexibleHeight(), p);
            }
            minSize[i][axis] = min.Get();
            // The preferred size is never smaller than the minimum, even when the sources
            // disagree.
            preferredSize[i][axis] = std::max(preferred.Get(), min.Get());
            flexibleSize[i][axis] = flexible.Get();
        }
        for (size_t i = 0; i < count; ++i) {
            RectTransform* rect = nodes[i].rect;
            if (ContentSizeFitter* fitter = fitters[i]) {
                ContentSizeFitter::FitMode mode = fitter->Fit(axis);
                if (mode != ContentSizeFitter::FitMode::Unconstrained) {
                    float size =
                        mode == ContentSizeFitter::FitMode::MinSize ? minSize[i][axis] : preferredSize[i][axis];
                    int parent = nodes[i].parent;
                    float parentSize = parent >= 0 ? rects[static_cast<size_t>(parent)].Size()[axis] : 0.0f;
                    Vector2 sizeDelta = rect->sizeDelta;
                    // The computeRect formula solved for sizeDelta: to be 220 wide in a 400-wide
                    // parent with anchors 0.25 to 0.75, it needs 220 - 200 = 20.
                    sizeDelta[axis] = size - parentSize * (rect->anchorMax[axis] - rect->anchorMin[axis]);
                    rect->DriveSizeDelta(sizeDelta);
                }
            }
            // Must follow the fitter, which may just have changed sizeDelta, and precede the
            // group, which arranges its children inside this rectangle.
            computeRect(i);
            if (LayoutGroup* group = groups[i]) {
                gather(i);
                group->SetLayout(axis, buffer, rects[i]);
            }
        }
    }
    // Rectangles from the width pass may have outdated heights, so all are computed once more
    // before the Transforms are written.
    syncAll();
}

} // namespace ob
