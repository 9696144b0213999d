#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/physics/Joint.h"
#include "platform/physics/JointBreakListener.h"
#include "vehicle/ComponentSignal.h"
#include "vehicle/equipment/BusDoorLeaf.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ob {
class BoxCollider;
class Collider;
class Collision;
class ConfigurableJoint;
class GameObject;
class Material;
class MeshCollider;
class Random;
class Renderer;
class Rigidbody;
class Texture;
class Transform;
} // namespace ob

class CloseOpenSysytem;
class Tavik_CarControllerV3;
class Tavik_CarDamage;
class WindowsColorDataBase;

// A door, bonnet, bumper, mirror or spoiler of a car: a child of the car body held by a configurable
// joint, with a strength that impacts wear down. Above loosePoint the joint is locked; at loosePoint
// the joint's own motions come back and the part hangs and swings; at detachPoint the joint goes,
// the part leaves the car's hierarchy and flies off as debris. It forwards its own contacts to its
// car's damage intake. Main thread only.
class Tavik_DetachablePart final : public ob::Behaviour, public ob::JointBreakListener, public BusDoorLeaf {
    OB_COMPONENT(Tavik_DetachablePart)

    // Layers of the project's layer table that parts move between (the start-up names them).
    static constexpr int PartLayer = 8;          // parts and debris
    static constexpr int NoCarContactLayer = 12; // fresh debris that must not hit other cars
    static constexpr int StartLayer = 14;        // moved to PartLayer when a part starts
    static constexpr int NoVehicleLayer = 18;    // debris that must not hit the vehicle layer
    // Seconds fresh debris keeps off other cars.
    static constexpr float NoCarContactSeconds = 1.5f;
    // A WaitForLayer time from which the debris never comes back to PartLayer, seconds.
    static constexpr float KeepLayerSeconds = 90.0f;
    // The lightest body a part keeps while attached (kg): lighter ones make the joint solver ring.
    static constexpr float MinimumAttachedMass = 0.1f;
    // ImpactEnergy (m²/s²) to strength points.
    static constexpr float DamagePerEnergy = 0.24f;
    // MultiplayerDamage that leaves the damage as it is.
    static constexpr float NeutralMultiplayerDamage = 10.0f;
    // A debris push's share of the impact direction beside the direction away from the car.
    static constexpr float ImpactDirectionShare = 0.35f;
    // The spin of a pushed piece per m/s of push (rad/s).
    static constexpr float SpinPerPush = 0.5f;
    // Distances and directions this short (m) are no direction.
    static constexpr float NoDirectionLength = 1e-5f;
    // Delays of the collider routines, seconds of game time.
    static constexpr float MeshRefreshDelay = 0.2f;
    static constexpr float IgnoreColliderDelay = 0.5f;
    static constexpr float ScriptRemovalDelay = 30.0f;
    // Extra meshes that break off: mass (kg) and damping of their new bodies.
    static constexpr float OtherMeshMass = 20.0f;
    static constexpr float OtherMeshDamping = 0.4f;
    // The strength lost when the engine tears the joint (reported through onDamage).
    static constexpr float TornOffDamage = 100.0f;

    enum class WhenOtherMeshBrake : int32_t { Detachable = 0, Breakable = 1 };

    // The part's current joint and the six motions it had when it was locked.
    struct DetachableJoint {
        ob::Ref<ob::ConfigurableJoint> joint; // the part's current joint, or none
        ob::JointMotion jointMotionAngularX = ob::JointMotion::Locked;
        ob::JointMotion jointMotionAngularY = ob::JointMotion::Locked;
        ob::JointMotion jointMotionAngularZ = ob::JointMotion::Locked;
        ob::JointMotion jointMotionX = ob::JointMotion::Locked;
        ob::JointMotion jointMotionY = ob::JointMotion::Locked;
        ob::JointMotion jointMotionZ = ob::JointMotion::Locked;

        // Keeps `target`'s six motions.
        void Store(const ob::ConfigurableJoint& target);
        // Writes the kept motions to `target`.
        void Restore(ob::ConfigurableJoint& target) const;
        // Locks all six motions of `target`.
        static void Lock(ob::ConfigurableJoint& target);
        // Whether a kept angular motion is not locked (the part can swing).
        bool AngularFree() const;
    };

    // Extra meshes of the part that break off as free bodies.
    struct OtherRigid {
        bool isOtherRigidIfBreak = false;                                  // the feature is on
        bool useIgnoreMesh = false;                                        // their colliders ignore IgnoreCollider
        WhenOtherMeshBrake whenOtherBrake = WhenOtherMeshBrake::Breakable; // at loosePoint or at detachPoint
        bool onMeshAfter1sec = false;                                      // enable their colliders after `time`
        float time = 0.3f;                                                 // s, delay before their colliders are on
        bool DestroyScriptAfterDam = false;                                // remove this component 30 s after
        bool useMeshOnlyIfNeed = false;                                    // their colliders stay off until they break
        std::vector<ob::Ref<ob::Renderer>> MeshList;                       // the extra meshes
    };
    // Detaching this part zeroes OtherObject's strength.
    struct DetachOtherObjectIfDetachThis {
        bool Enable = false;
        ob::Ref<Tavik_DetachablePart> OtherObject;
    };
    // Loosening this part loosens OtherObject when near; a loose joint without a connected body is
    // joined to OtherObject's body.
    struct LooseOtherObjectIfLooseThis {
        bool Enable = false;
        ob::Ref<Tavik_DetachablePart> OtherObject;
    };
    // A second speed rule like DetachIfSpeedCar.
    struct DetachbleIfSpeedHigh {
        bool isDetachableHighSpeed = false;
        float HowCOSneed = 60.0f; // km/h
    };
    // Damage textures of chosen material slots (the looks live in Tavik_DetachablePart_Looks.cpp).
    // Renderer, slot and texture lists line up by index; entries that do not are skipped.
    struct TextureChangerBack {
        bool BackFaceTexture = false;                           // back faces are handled
        std::vector<ob::Ref<ob::Renderer>> MeshList;            // back-face renderers
        std::vector<int32_t> NumbersMat;                        // slot indices changed in each renderer
        std::vector<std::shared_ptr<ob::Texture>> BrakeTexture; // damaged texture per renderer
        bool RestorePropirtes = false;                          // also tint
    };
    struct TextureChanger {
        bool isChangeTexture = false;                            // texture swapping is on
        std::vector<ob::Ref<ob::Renderer>> MeshList;             // renderers whose materials change
        std::vector<int32_t> NumbersMat;                         // slot indices changed in each renderer
        std::vector<std::shared_ptr<ob::Texture>> BrakeTexture;  // damaged texture per renderer
        std::vector<std::shared_ptr<ob::Texture>> NormalTexture; // intact texture per renderer; stops at a gap
        bool RestorePropirtes = false;                           // also tint the changed slots
        bool randomTilling = false;                              // random scale and offset on damaged slots
        TextureChangerBack backTexture;                          // back-face lists
    };
    // Whole broken material sets for the first renderer of each list.
    struct MaterialChangerBack {
        bool BackFaceTexture = false;                                // back faces are handled
        std::vector<ob::Ref<ob::Renderer>> MeshList;                 // only the first entry is used
        std::vector<std::shared_ptr<ob::Material>> MaterialOriginal; // intact material per slot
        std::vector<std::shared_ptr<ob::Material>> MaterialBrake;    // broken material per slot
    };
    struct TextureChangerMaterials {
        bool ChangerMaterial = false;                                // material swapping is on
        std::vector<std::shared_ptr<ob::Material>> MaterialOriginal; // intact material per slot
        std::vector<std::shared_ptr<ob::Material>> MaterialBrake;    // broken material per slot
        std::vector<ob::Ref<ob::Renderer>> MeshList;                 // only the first entry is used
        bool randomTilling = false;                                  // random tiling of the broken copies
        ob::Vector2 minAndMaxTillingX{0.0f}; // horizontal texture scale range; (0, 0) picks the default rule
        ob::Vector2 minAndMaxTillingY{0.0f}; // vertical texture scale range
        ob::Vector2 RandTilling{0.0f};       // (running) chosen texture offset
        ob::Vector2 RandTillingSize{0.0f};   // (running) chosen texture scale
        bool dontchangeOffset = false;       // leave texture offsets alone (texture swapping reads it too)
        MaterialChangerBack backsMaterials;  // back-face lists
        bool tempChangeTexture = false;      // (running) the broken materials are in place
    };

    // Texture swapping's random tiling: scale range, and offset ranges along x and y.
    static constexpr float TextureTilingMin = 1.5f;
    static constexpr float TextureTilingMax = 3.0f;
    static constexpr float TextureOffsetMaxX = 0.5f;
    static constexpr float TextureOffsetMaxY = 0.25f;
    // Material swapping's default tiling (when no range is authored): a square scale and an offset.
    static constexpr float MaterialTilingMin = 0.8f;
    static constexpr float MaterialTilingMax = 1.2f;
    static constexpr float MaterialOffsetMinX = 1.0f;
    static constexpr float MaterialOffsetMaxX = 1.3f;
    static constexpr float MaterialOffsetMaxY = 1.0f;
    // A tiling range this close to (0, 0) counts as not authored.
    static constexpr float NoTilingRange = 1e-5f;
    // Tints of the changed slots.
    static constexpr ob::Color DamagedTint{161.0f / 255.0f, 171.0f / 255.0f, 168.0f / 255.0f, 210.0f / 255.0f};
    static constexpr ob::Color DamagedBackTint{27.0f / 255.0f, 75.0f / 255.0f, 70.0f / 255.0f, 98.0f / 255.0f};
    static constexpr ob::Color IntactBackTint{0.0f, 23.0f / 255.0f, 24.0f / 255.0f, 77.0f / 255.0f};
    // Materials on this shader take the car's window tint.
    static constexpr const char* GlassShader = "Custom/CarGlassShader";
    // The lightest body a restored part gets, kg.
    static constexpr float MinimumRestoredMass = 0.0001f;

    // What the recording store keeps of a part every physics step, and writes back when a replay
    // hands the car back to live physics. Plain data: the references own nothing.
    struct ReplayState {
        ob::Ref<ob::Transform> Parent;                   // the part's parent
        ob::Ref<ob::Transform> ConnectedTransform;       // the joint's connected body's transform, or none
        ob::Vector3 Position{0.0f};                      // m, world (car-local when CarSpace)
        ob::Vector3 Velocity{0.0f};                      // m/s (zero without body)
        ob::Vector3 AngularVelocity{0.0f};               // rad/s (zero without body)
        ob::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f}; // world (car-local when CarSpace)
        float Strength = 0.0f;                           // strength
        float Mass = 0.0f;                               // kg (0 without body)
        float LastDamage = 0.0f;                         // lastDamage
        ob::Vector2 TilingSize{0.0f};                    // changerMaterials.RandTillingSize
        ob::Vector2 TilingOffset{0.0f};                  // changerMaterials.RandTilling
        bool Broken = false;                             // broken
        bool Loosed = false;                             // loosed
        bool Active = false;                             // the object's own active flag
        bool HasBody = false;                            // the part has a body
        bool HasJoint = false;                           // not broken and with a joint
        bool Enabled = false;                            // the component is enabled
        bool CarSpace = false;        // Position and Rotation are relative to the car body (the store sets it)
        bool OtherBroken = false;     // brakeOtherMesh
        bool MaterialChanged = false; // changerMaterials.tempChangeTexture
        bool MaterialStarted = false; // _SetMaterialStart
        bool HasTiling = false;       // Tilling
        bool DoorEnabled = false;     // the part has an enabled CloseOpenSysytem
        bool Gravity = false;         // the body uses gravity
        bool Kinematic = false;       // the body is kinematic
        int32_t Layer = 0;            // the object's layer
        ob::JointMotion X = ob::JointMotion::Locked; // the joint's six motions; locked without joint
        ob::JointMotion Y = ob::JointMotion::Locked;
        ob::JointMotion Z = ob::JointMotion::Locked;
        ob::JointMotion AngularX = ob::JointMotion::Locked;
        ob::JointMotion AngularY = ob::JointMotion::Locked;
        ob::JointMotion AngularZ = ob::JointMotion::Locked;
    };

    Tavik_DetachablePart() = default;

    // ---- authored: the part's settings in the car template ----
    ob::Ref<ob::Transform> COM;                     // optional centre-of-mass marker
    ob::Ref<ob::Rigidbody> rigid;                   // the part's body (found at start, replaced with the joint)
    bool lockAtStart = true;                        // lock the joint at start
    float strength = 100.0f;                        // remaining strength, 0..100; impacts only lower it
    bool broken = false;                            // (running) the part is detached
    bool isBreakable = true;                        // the part may work loose
    bool isDetachable = true;                       // the part may come off
    bool DetachIfSpeedCar = false;                  // an impact at howmuchSpeedDetach takes all strength
    float howmuchSpeedDetach = 100.0f;              // km/h
    bool useOnlyThisMeshDam = false;                // damaged only by impacts with a point on the part itself
    bool addForceAfterDam = false;                  // push and spin the detached part away from the car
    bool JointTorqueBreakDetach = false;            // the engine's joint break force detaches the part
    bool useJointOnlyIfNeed = false;                // no joint and no body until the part works loose
    bool useMeshOnlyIfNeed = false;                 // the collider stays off until the part works loose
    bool UpdateMeshIfDetach = false;                // rebuild the mesh collider 0.2 s after detaching
    bool onMeshAfter1sec = false;                   // enable the mesh collider 0.2 s after detaching
    bool IgnoreCollisionOtherCars1Sec = false;      // detached debris on layer 12 for 1.5 s, then 8
    float IgnoreAllTavikLayerAfterDetachSec = 0.0f; // s on layer 18 after detaching; 90 or more keeps it
    bool IgnoreAllDamageInThisScript = false;       // impacts spare the part unless it is one of the Doors
    bool ChangeBoxColTOMesh = false;                // box collider while attached, mesh collider once detached
    int32_t changelayerAfretDetach = -1;            // layer given on detaching; negative keeps it
    float changeRigidMassDetach = -1.0f;            // kg given on detaching; not positive keeps it
    float MultiplayerDamage = 10.0f;                // damage factor; 10 neutral, negative counts as 0
    int32_t loosePoint = 35;                        // strength at or below which the part works loose
    int32_t TexturePoint = 75;                      // strength at or below which damage textures show
    int32_t detachPoint = 0;                        // strength at or below which the part comes off

    // ---- running ----
    bool brakeOtherMesh = false;                             // the extra meshes have broken off
    ob::Ref<ob::GameObject> tempGameobj;                     // hidden joint-settings object (joint on demand)
    ob::Ref<ob::MeshCollider> tempMeshCol;                   // mesh collider held off by useMeshOnlyIfNeed
    std::vector<ob::Ref<ob::MeshCollider>> tempMeshColOther; // extra meshes' colliders held off
    ob::Ref<ob::BoxCollider> tempBoxCol;                     // box collider held off by useMeshOnlyIfNeed
    bool Tilling = false;                                    // damage tiling chosen

    // ---- authored ----
    std::vector<ob::Ref<ob::Collider>> IgnoreCollider; // colliders the mesh collider never touches
    bool DisableIgnoreColliderWhenDetach = false;      // let them touch again 0.5 s after detaching
    bool IgnoreOnlyThisCol03f = false;                 // let them touch again at once when detaching

    // ---- running ----
    ob::Ref<ob::Rigidbody> NowRigid;       // the body made by the last joint re-creation
    std::shared_ptr<ob::Material> CopyMat; // last damaged material copy
    ob::Ref<Tavik_CarControllerV3> car;    // the owning car
    bool loosed = false;                   // the part has worked loose
    float lastDamage = 0.0f;               // strength taken by the last impact

    // ---- authored: linked parts, extra meshes and looks ----
    TextureChanger changerTexture;
    TextureChangerMaterials changerMaterials;
    DetachOtherObjectIfDetachThis DetachOtherIfthis;
    LooseOtherObjectIfLooseThis loosehOtherIfthis;
    OtherRigid otherMeshs;
    DetachbleIfSpeedHigh damegeIfSpeed;
    ob::Ref<ob::ConfigurableJoint> joint; // the joint found at start (the current one after re-creation)

    // ---- running ----
    DetachableJoint detachableJoint;               // current joint and its stored motions
    ob::Ref<ob::BoxCollider> box;                  // the part's box collider
    ob::Ref<ob::MeshCollider> meshcol;             // the part's mesh collider
    float speedcar = 0.0f;                         // speed change of the last impact, km/h
    ob::Ref<CloseOpenSysytem> openSystem;          // the part's door component, if any
    ob::Ref<WindowsColorDataBase> windowColorData; // window tint among the parents
    bool _SetMaterialStart = false;
    float startRigidMass = 0.0f; // the body's mass at start, kg

    // Raised at the end of every detach pass.
    ComponentSignal<> onDetach;
    // Raised with the strength lost.
    ComponentSignal<float> onDamage;

    float AwakeForceBrake = INFINITY;         // the joint's break force from the template, N
    ob::Ref<ob::ConfigurableJoint> tempJoint; // the joint on the hidden joint-settings object
    ob::Vector3 impactDirection{0.0f};        // direction of the last impact or shock (unit)

    // The random tiling's source; null uses the game's global generator.
    ob::Random* random = nullptr;

    // Impact damage from the car's impact application: speed change (m/s), falloff at the part
    // (0..1), impact normal and the car's part-damage scale.
    void ApplyImpact(float deltaVelocity, float influence, const ob::Vector3& direction, float scale);
    // A shock through the body (m/s): works a locked, swinging part loose from 5 m/s.
    void ApplyAttachmentShock(float localDeltaVelocity, const ob::Vector3& direction);
    // World point (m) the part is measured from: its mesh collider's bounds centre, else its
    // renderer's while the collider is held off, else the object's position.
    ob::Vector3 ImpactPosition();

    // The damage pass: loosens or detaches the part by its strength.
    void DamageParts();
    void LockParts();
    void UnlockJoint();

    // ---- a bus door leaf (the bus doors reach the part through BusDoorLeaf) ----
    bool DoorJammed() const override { return strength <= detachPoint || strength <= loosePoint || loosed; }
    bool DoorLoosed() const override { return loosed; }
    void MarkDoorLoosed() override { loosed = true; }
    void UnlockDoorJoint() override { UnlockJoint(); }
    bool BreaksByJointForce() const override { return JointTorqueBreakDetach; }
    void HoldJointUnbreakable(bool hold) override;
    void ReturnJoint();
    void UpdateBreakForce();
    // Rebuilds the collision shape of `meshCollider` from its current (possibly dented) mesh.
    static void RefreshCollider(ob::MeshCollider* meshCollider);

    Tavik_CarControllerV3* OwnerCar() const;
    float getSpeedOrImpulse(const ob::Collision* collision) const;

    // The car's damage component, or null.
    Tavik_CarDamage* CarDamage() const;

    // ---- looks ----
    // Damaged or intact textures by strength against TexturePoint (a part that also swaps
    // materials only runs the material change).
    void CheckTextures();
    // The broken (or intact) material set, once per direction for the life of the part.
    void MaterialChange();
    // The car's window tint applied to a glass material; any other material unchanged.
    std::shared_ptr<ob::Material> CheckIfColorChanged(std::shared_ptr<ob::Material> material);
    // Shows the damaged looks at once (strength just under TexturePoint).
    void MaterialBrakeTest();
    // Whether the part shows its damage now: its broken materials are in, or one of its renderers
    // draws a damaged texture.
    bool ShowsDamagedLook() const;

    // ---- replay state ----
    // The snapshot; `physicsPose` takes a broken part's pose from its body. Reads only, allocates nothing.
    ReplayState CaptureReplayState(bool physicsPose) const;
    // A hidden, unsaved, inactive "Recorded joint settings" object in the part's scene holding copies
    // of the body and joint settings, from `recordedTemplate` when given, else from the part.
    ob::GameObject* CaptureReplayTemplate(ob::GameObject* recordedTemplate);
    static void CopyBodySettings(const ob::Rigidbody& source, ob::Rigidbody& target);
    static void CopyJointSettings(const ob::ConfigurableJoint& source, ob::ConfigurableJoint& target);
    // The sample buffer's merge test: equal within the recording store's tolerances.
    static bool SameReplayState(const ReplayState& a, const ReplayState& b);
    // Writes a snapshot back (world pose); joint and body are made or dropped to match it, with the
    // settings of `replayTemplate` (may be null).
    void RestoreReplayState(const ReplayState& state, ob::GameObject* replayTemplate);

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void OnDestroy() override;
    void OnCollisionEnter(const ob::Collision& collision) override;
    void OnCollisionStay(const ob::Collision& collision) override;
    void OnJointBreak(float breakForce) override;

    ob::Routine UpdateForceAfterFrame();
    ob::Routine WaitForOnColider(float wait, ob::Ref<ob::Collider> collider);
    ob::Routine IngoreCollisionAllCars(ob::Ref<ob::GameObject> object);
    ob::Routine DestroyScript(float wait);
    ob::Routine WaitForLayer(float wait);
    ob::Routine DisableWhenDetachColliders(float wait);
    ob::Routine UpdateMesh(float wait, ob::Ref<ob::MeshCollider> meshCollider);

private:
    bool IgnoresImpactDamage() const;
    void LoosenSteps();
    void DetachSteps();
    void DebrisLaunch();
    void BreakOtherMeshes();
    void EnableHeldCollider();
    void IgnoreColliders(ob::Collider* own, bool ignore);
    void CheckThresholds() const;
    ob::Rigidbody* Body() const;

    // Detach step 14: the back faces show their damaged textures.
    void ApplyDetachedBackFaces();
    // Looks helpers (Tavik_DetachablePart_Looks.cpp).
    void ApplySlotTextures(const std::vector<ob::Ref<ob::Renderer>>& renderers, const std::vector<int32_t>& slots,
                           const std::vector<std::shared_ptr<ob::Texture>>& textures, bool tint, const ob::Color& color,
                           bool randomTiling, bool stopAtMissingTexture, const char* list);
    void TintSlots(const std::vector<ob::Ref<ob::Renderer>>& renderers, const std::vector<int32_t>& slots,
                   const ob::Color& color);
    void ChooseTiling(ob::Random& source);
    void OwnMaterial(const std::shared_ptr<ob::Material>& material);
    // One log line per part: `list`'s entry `index` does not line up (`what`).
    void LooksProblem(const char* list, const char* what, size_t index);
    ob::Random& RandomSource() const;
    bool looksProblemLogged = false;   // one log line per part for mismatched look lists
    bool restoreProblemLogged = false; // one log line per part for a snapshot with non-finite values
};

// Registers the part and its two companions by type name (RegisterDamageComponents calls it).
void RegisterDetachablePartComponents();
