/*
 * Swings a bus's door leaves by animation and lets damage take them out of service. Button presses
 * and recorded actions go through OpenDoor or CloseDoor, which check each group for damage, start
 * group one at once and group two from a delayed routine. GroupAnim then unlocks the leaf joints,
 * plays the sound and starts the clip. Clip events come back through BusDoorAnimSender, whose
 * IsPlaying flags block further button presses during a swing. GetDamage instead switches a
 * group's animator off and lets its leaves hang on their joints.
 */
#include "vehicle/equipment/DoorBusSystem.h"

#include "core/GoMenu.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/physics/Animator.h"
#include "vehicle/equipment/BusDoorLeaf.h"

namespace {
constexpr std::string_view LogCategory = "DoorBusSystem";
// BusDoorLeaf is unrelated to ob::Behaviour, so this is a cast across the object's bases; an empty
// reference or a behaviour that does not implement the interface gives null, which callers skip.
BusDoorLeaf* Leaf(const ob::Ref<ob::Behaviour>& ref) { return dynamic_cast<BusDoorLeaf*>(ref.Get()); }
} // namespace

void DoorBusSystem::Start() {
    canvasController = ob::FindObjectOfType<GoMenu>();
    // Only grows the list, since a clip event may already have made it longer through StartPlay.
    if (IsPlaying.size() < Anims.size()) {
        IsPlaying.resize(Anims.size(), false);
    }
}

const std::vector<ob::Ref<ob::Behaviour>>& DoorBusSystem::Group(int index) const {
    return index == 0 ? InfoDamageGroupOne : InfoDamageGroupTwo;
}

void DoorBusSystem::DoorPressButton() {
    if (open) {
        CloseDoor(false);
    } else {
        OpenDoor(false);
    }
}

void DoorBusSystem::OpenDoor(bool ignorePlaying) {
    // Asked once for both groups, so group one starting its swing below cannot hold back group
    // two. If both groups are jammed, open keeps its value.
    const bool go = ignorePlaying || CheckAnimsFinished();
    if (go && !CheckDamageFirstGroup()) {
        open = true;
        FirstGroupOpenAnim();
    }
    if (type == DoorType::Two && go && !CheckDamageSecondGroup()) {
        open = true;
        // Drops a pending swing of group two, so that an earlier close cannot fire after this
        // open.
        StopRoutine(secondGroupCall);
        secondGroupCall = StartRoutine(
            DelayedSecondGroup(true, ob::Random::Global().Range(SecondGroupDelayMin, SecondGroupDelayMax)));
    }
}

void DoorBusSystem::CloseDoor(bool ignorePlaying) {
    const bool go = ignorePlaying || CheckAnimsFinished();
    if (go && !CheckDamageFirstGroup()) {
        open = false;
        FirstGroupCloseAnim();
    }
    if (type == DoorType::Two && go && !CheckDamageSecondGroup()) {
        open = false;
        StopRoutine(secondGroupCall);
        secondGroupCall = StartRoutine(
            DelayedSecondGroup(false, ob::Random::Global().Range(SecondGroupDelayMin, SecondGroupDelayMax)));
    }
}

ob::Routine DoorBusSystem::DelayedSecondGroup(bool opening, float delaySeconds) {
    co_await ob::WaitSeconds{delaySeconds};
    if (opening) {
        SecondGroupOpenAnim();
    } else {
        SecondGroupCloseAnim();
    }
}

bool DoorBusSystem::CheckAnimsFinished() const {
    for (bool playing : IsPlaying) {
        if (playing) {
            return false;
        }
    }
    return true;
}

// Besides answering, this switches off a damaged group's animator, so that the clip no longer
// drives leaves that hang on their joints. An empty group, or a leaf that does not resolve, counts
// as undamaged.
bool DoorBusSystem::CheckDamage(int index) {
    if (index == 1 && type == DoorType::One) {
        return false;
    }
    bool damaged = false;
    for (const ob::Ref<ob::Behaviour>& ref : Group(index)) {
        if (BusDoorLeaf* leaf = Leaf(ref); leaf != nullptr && leaf->DoorJammed()) {
            damaged = true;
        }
    }
    if (damaged && index < static_cast<int>(Anims.size())) {
        if (ob::Animator* animator = Anims[index].Get()) {
            animator->SetEnabled(false);
        }
    }
    return damaged;
}

bool DoorBusSystem::CheckDamageFirstGroup() { return CheckDamage(0); }
bool DoorBusSystem::CheckDamageSecondGroup() { return CheckDamage(1); }

void DoorBusSystem::RefreshIcons() {
    if (GoMenu* menu = canvasController.Get()) {
        menu->UpdateSpritesButtonBusDoor();
    } else {
        // Buses are driven in gameplay scenes; a test world or a tool scene has no door icons.
        ob::Log::Info(LogCategory, "no GoMenu in the scene; the bus-door icons are not refreshed");
    }
}

void DoorBusSystem::GetDamage(int index, float damage) {
    const bool damaged = CheckDamage(index);
    RefreshIcons();
    // Closed doors are not loosened here, whatever the hit. With open doors, damage of exactly 15
    // is not enough by itself; 15.5 is, and so is any hit on a group already jammed.
    if (!open || !(damage > LooseningDamage || damaged)) {
        return;
    }
    for (const ob::Ref<ob::Behaviour>& ref : Group(index)) {
        BusDoorLeaf* leaf = Leaf(ref);
        if (leaf == nullptr || leaf->DoorLoosed()) {
            continue;
        }
        leaf->MarkDoorLoosed();
        // CheckDamage leaves the animator on when only the strength of the hit counts, so it goes
        // off here, before the joint is released.
        if (index < static_cast<int>(Anims.size())) {
            if (ob::Animator* animator = Anims[index].Get()) {
                animator->SetEnabled(false);
            }
        }
        leaf->UnlockDoorJoint();
    }
}

void DoorBusSystem::GetDamageFirstGroup(float damage) { GetDamage(0, damage); }
void DoorBusSystem::GetDamageSecondGroup(float damage) { GetDamage(1, damage); }

void DoorBusSystem::ReciveStateRecorder(DoorTypeClick state) {
    if (state == DoorTypeClick::Close) {
        CloseDoor(true);
    } else if (state == DoorTypeClick::Open) {
        OpenDoor(true);
    }
}

void DoorBusSystem::ReturnStartStateRecorder(DoorTypeClick state) {
    for (const ob::Ref<ob::AudioSource>& ref : audioSources) {
        if (ob::AudioSource* source = ref.Get()) {
            source->Stop();
        }
    }
    // None silences the sounds and leaves the doors as they are.
    if (state == DoorTypeClick::None) {
        return;
    }
    const bool opening = state == DoorTypeClick::Open;
    const int groups = type == DoorType::Two ? 2 : 1;
    for (int g = 0; g < groups; ++g) {
        if (CheckDamage(g)) {
            continue;
        }
        open = opening;
        for (const ob::Ref<ob::Behaviour>& ref : Group(g)) {
            if (BusDoorLeaf* leaf = Leaf(ref)) {
                leaf->UnlockDoorJoint();
            }
        }
        // Normalized time 1 is the end of the clip, so the leaves take the final pose with no
        // swing, and no sound is started.
        PlayGroup(g, opening ? "Open" : "Close", 1.0f);
    }
}

void DoorBusSystem::PlayGroup(int index, const char* state, float normalizedTime) {
    if (index >= static_cast<int>(Anims.size())) {
        return;
    }
    if (ob::Animator* animator = Anims[index].Get()) {
        // There is no damage check in this method, and it turns the animator on, so a jammed group
        // must be filtered out before the call.
        animator->SetEnabled(true);
        animator->updateMode = ob::AnimatorUpdateMode::AnimatePhysics;
        animator->Play(state, normalizedTime);
    }
}

void DoorBusSystem::GroupAnim(int index, bool opening) {
    for (const ob::Ref<ob::Behaviour>& ref : Group(index)) {
        if (BusDoorLeaf* leaf = Leaf(ref)) {
            if (opening) {
                StartRoutine(MakeInifityForceDoor(ref));
            }
            leaf->UnlockDoorJoint();
        }
    }
    MakeSound(opening, index);
    PlayGroup(index, opening ? "Open" : "Close", 0.0f);
}

void DoorBusSystem::FirstGroupOpenAnim() { GroupAnim(0, true); }
void DoorBusSystem::SecondGroupOpenAnim() { GroupAnim(1, true); }
void DoorBusSystem::FirstGroupCloseAnim() { GroupAnim(0, false); }
void DoorBusSystem::SecondGroupCloseAnim() { GroupAnim(1, false); }

void DoorBusSystem::MakeSound(bool opening, int index) {
    if (index < 0 || index >= static_cast<int>(audioSources.size())) {
        return;
    }
    ob::AudioSource* source = audioSources[index].Get();
    const std::shared_ptr<ob::AudioClip>& clip = opening ? SoundOpen : SoundClose;
    if (source != nullptr && clip) {
        source->PlayOneShot(clip, SoundVolume);
    }
}

// The reference is taken by value so that the routine keeps its own copy across the wait.
ob::Routine DoorBusSystem::MakeInifityForceDoor(ob::Ref<ob::Behaviour> door) {
    BusDoorLeaf* leaf = Leaf(door);
    if (leaf == nullptr || !leaf->BreaksByJointForce()) {
        co_return;
    }
    leaf->HoldJointUnbreakable(true);
    co_await ob::WaitSeconds{UnbreakableSeconds};
    // Looks the leaf up again, because it may have been destroyed during the wait; the earlier
    // pointer must not be reused.
    if (BusDoorLeaf* still = Leaf(door)) {
        still->HoldJointUnbreakable(false);
    }
}

void BusDoorAnimSender::Awake() { dorsys = GetGameObject()->GetComponentInParent<DoorBusSystem>(); }

void BusDoorAnimSender::StartPlay() {
    if (DoorBusSystem* doors = dorsys.Get()) {
        if (index >= 0) {
            // An index past the end grows the list: index 2 with one slot makes three, the new
            // ones false. Each StartPlay needs its FinishPlay, or CheckAnimsFinished keeps
            // refusing the button.
            if (static_cast<size_t>(index) >= doors->IsPlaying.size()) {
                doors->IsPlaying.resize(static_cast<size_t>(index) + 1, false);
            }
            doors->IsPlaying[static_cast<size_t>(index)] = true;
        }
    }
}

void BusDoorAnimSender::FinishPlay() {
    if (DoorBusSystem* doors = dorsys.Get()) {
        if (index >= 0 && static_cast<size_t>(index) < doors->IsPlaying.size()) {
            doors->IsPlaying[static_cast<size_t>(index)] = false;
        }
    }
}

void BusDoorAnimSender::OnMessage(std::string_view name, const std::any& argument) {
    (void)argument;
    if (name == "StartPlay") {
        StartPlay();
    } else if (name == "FinishPlay") {
        FinishPlay();
    }
}
