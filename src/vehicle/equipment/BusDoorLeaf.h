#pragma once

// What the bus doors need of one door leaf. The leaves are the damage package's detachable parts,
// which the vehicle code cannot name; the part implements this and the doors reach it by cast.
class BusDoorLeaf {
public:
    virtual ~BusDoorLeaf() = default;

    // The leaf is worn to its loose or detach point, or already hangs loose.
    virtual bool DoorJammed() const = 0;
    virtual bool DoorLoosed() const = 0;
    // Marks the leaf loose (it hangs free on its joint from now on).
    virtual void MarkDoorLoosed() = 0;
    // Gives the leaf its body and joint with their swinging motions.
    virtual void UnlockDoorJoint() = 0;
    // The leaf's joint breaks by the engine's break force (only such a joint needs holding).
    virtual bool BreaksByJointForce() const = 0;
    // Holds the joint's break force at infinity (true) or back at the template's (false).
    virtual void HoldJointUnbreakable(bool hold) = 0;
};
