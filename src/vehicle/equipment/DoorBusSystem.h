#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"

#include <memory>
#include <vector>

namespace ob {
class Animator;
class AudioClip;
class AudioSource;
} // namespace ob
class BusDoorLeaf;
class GoMenu;

// A bus's passenger doors: one or two groups of leaves, each swung by its own animator ("Open",
// "Close"). A group with a loose or torn leaf is jammed for good: its animator is off and its leaves
// hang on their joints; the other group still works. The recorder reads and writes `open`.
class DoorBusSystem final : public ob::Behaviour {
    OB_COMPONENT(DoorBusSystem)

    enum class DoorType { One = 0, Two = 1 };
    // The recorder's door action (its DoorTypeClick), with the same values.
    enum class DoorTypeClick { None = 0, Open = 1, Close = 2 };

    // Damage (impact units) above which an open door comes loose at once.
    static constexpr float LooseningDamage = 15.0f;
    // Seconds of game time a swinging leaf's joint cannot break.
    static constexpr float UnbreakableSeconds = 1.0f;
    static constexpr float SoundVolume = 0.48f;
    // Group two follows group one after a random delay in this range, seconds.
    static constexpr float SecondGroupDelayMin = 0.05f;
    static constexpr float SecondGroupDelayMax = 0.2f;

    DoorBusSystem() = default;

    // Authored.
    DoorType type = DoorType::One;                          // number of door groups
    std::vector<ob::Ref<ob::Animator>> Anims;               // [0] group one, [1] group two
    std::vector<ob::Ref<ob::Behaviour>> InfoDamageGroupOne; // group one's leaves (detachable parts)
    std::vector<ob::Ref<ob::Behaviour>> InfoDamageGroupTwo; // group two's leaves
    std::shared_ptr<ob::AudioClip> SoundOpen, SoundClose;   // door sounds
    std::vector<ob::Ref<ob::AudioSource>> audioSources;     // [0] group one, [1] group two

    // Running.
    ob::Ref<GoMenu> canvasController; // the scene's GoMenu, taken at start (may be missing)
    bool open = false;                // the doors are (commanded) open
    std::vector<bool> IsPlaying;      // per door animation: set by its clip's events

    // The dashboard button: closes open doors, opens closed ones; ignored while a door swings.
    void DoorPressButton();
    void OpenDoor(bool ignorePlaying);
    void CloseDoor(bool ignorePlaying);
    // A group is damaged when a leaf is worn to its loose point or hangs loose; its animator goes off.
    bool CheckDamageFirstGroup();
    bool CheckDamageSecondGroup();
    // The damage hooks: refresh the door icons, then loosen the group's leaves when the doors are
    // open and the damage exceeds LooseningDamage or the group is damaged.
    void GetDamageFirstGroup(float damage);
    void GetDamageSecondGroup(float damage);
    // A replay's door action: the doors swing to it even while a door is swinging.
    void ReciveStateRecorder(DoorTypeClick state);
    // A replay's start: the doors are put into the state at once, without the swing.
    void ReturnStartStateRecorder(DoorTypeClick state);
    // No door animation is playing.
    bool CheckAnimsFinished() const;
    void MakeSound(bool opening, int index);
    ob::Routine MakeInifityForceDoor(ob::Ref<ob::Behaviour> door);
    void FirstGroupOpenAnim();
    void SecondGroupOpenAnim();
    void FirstGroupCloseAnim();
    void SecondGroupCloseAnim();

    void Start() override;

private:
    const std::vector<ob::Ref<ob::Behaviour>>& Group(int index) const;
    bool CheckDamage(int index);
    void GetDamage(int index, float damage);
    void GroupAnim(int index, bool opening);
    void PlayGroup(int index, const char* state, float normalizedTime);
    ob::Routine DelayedSecondGroup(bool opening, float delaySeconds);
    void RefreshIcons();
    ob::RoutineHandle secondGroupCall;
};

// The relay of a door clip's events: its StartPlay and FinishPlay mark the door animation `index`
// as playing in the DoorBusSystem among its parents.
class BusDoorAnimSender final : public ob::Behaviour {
    OB_COMPONENT(BusDoorAnimSender)

    BusDoorAnimSender() = default;

    ob::Ref<DoorBusSystem> dorsys; // the doors among the parents, taken at wake
    int32_t index = 0;             // this animation's slot in IsPlaying

    void StartPlay();
    void FinishPlay();

    void Awake() override;
    void OnMessage(std::string_view name, const std::any& argument) override;
};
