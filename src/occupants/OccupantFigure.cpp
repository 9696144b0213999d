#include "occupants/OccupantFigure.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/CharacterJoint.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "platform/render/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace ob {

namespace {

// Every length below is for a figure of this height and scales with the asked one.
constexpr float ReferenceHeight = 1.75f;
constexpr float MinHeight = 0.5f;
constexpr float MaxHeight = 2.5f;
// Pelvis centre above the soles when standing, at the reference height.
constexpr float PelvisHeight = 0.96f;
constexpr float ContactOffset = 0.01f;
// Under a hard landing the solver lets a loaded joint (knees, hips, shoulders) open by a few centimetres
// for a step or two; projection pulls the limb back to its parent once it is further than this apart.
constexpr float ProjectionDistance = 0.02f; // m
constexpr float ProjectionAngle = 20.0f;    // degrees; only used by joints with every rotation locked
// Sides of a limb's tube in the drawn mesh: low-poly, but round enough to read as a limb.
constexpr int TubeSides = 8;

enum class Shape { Box, Capsule };
enum class Paint { Skin, Top, Bottoms, Shoes, Chest, Count };

constexpr Vector3 BendForward{-1.0f, 0.0f, 0.0f}; // a limb hanging along -Y swings forward about it
constexpr Vector3 BendBackward{1.0f, 0.0f, 0.0f}; // the knee bends the shin backward
constexpr Vector3 SwingAxis{0.0f, 0.0f, 1.0f};    // sideways bends turn about the figure's forward axis

// Which ring of a limb carries which bones (the elbow and the knee blend the two bones they join).
enum class LimbKind { None, Upper, Lower };

struct Segment {
    int parent;     // index of the parent body, -1 for the root
    Vector3 origin; // the joint (the object's origin) in the parent's space, standing pose (m)
    Shape shape;
    Vector3 centre; // collider centre in the body's space (m)
    Vector3 size;   // box size, or capsule (radius, height, 0) along local Y (m)
    Vector3 bendAxis;
    // Anatomical range of the bend about bendAxis from the upright pose (degrees, positive bends it),
    // and the symmetric sideways (swing 1) and about-the-bone (swing 2) ranges.
    float bendLow, bendHigh, swing1, swing2;
    float seatedBend, standingBend; // how far the pose bends the joint (degrees)
    Paint paint;
    LimbKind limb;
    int child; // for an upper limb: the body whose joint its lower end meets
};

// In OccupantFigure::BodyNames order.
constexpr std::array<Segment, OccupantFigure::BodyCount> Segments = {{
    // Pelvis
    {-1,
     {0.0f, 0.0f, 0.0f},
     Shape::Box,
     {0.0f, 0.0f, 0.0f},
     {0.30f, 0.20f, 0.20f},
     BendForward,
     0,
     0,
     0,
     0,
     0,
     0,
     Paint::Bottoms,
     LimbKind::None,
     -1},
    // Spine 1: lower back to the neck
    {0,
     {0.0f, 0.10f, 0.0f},
     Shape::Box,
     {0.0f, 0.23f, 0.0f},
     {0.34f, 0.46f, 0.22f},
     BendForward,
     -25,
     40,
     20,
     25,
     0,
     0,
     Paint::Chest,
     LimbKind::None,
     -1},
    // Head
    {1,
     {0.0f, 0.46f, 0.0f},
     Shape::Capsule,
     {0.0f, 0.115f, 0.01f},
     {0.10f, 0.24f, 0.0f},
     BendForward,
     -45,
     55,
     30,
     60,
     0,
     0,
     Paint::Skin,
     LimbKind::None,
     -1},
    // Left and right thigh
    {0,
     {-0.09f, -0.05f, 0.0f},
     Shape::Capsule,
     {0.0f, -0.21f, 0.0f},
     {0.075f, 0.46f, 0.0f},
     BendForward,
     -20,
     110,
     35,
     30,
     90,
     0,
     Paint::Bottoms,
     LimbKind::Upper,
     5},
    {0,
     {0.09f, -0.05f, 0.0f},
     Shape::Capsule,
     {0.0f, -0.21f, 0.0f},
     {0.075f, 0.46f, 0.0f},
     BendForward,
     -20,
     110,
     35,
     30,
     90,
     0,
     Paint::Bottoms,
     LimbKind::Upper,
     6},
    // Left and right leg: shin and foot
    {3,
     {0.0f, -0.43f, 0.0f},
     Shape::Capsule,
     {0.0f, -0.23f, 0.0f},
     {0.06f, 0.50f, 0.0f},
     BendBackward,
     0,
     140,
     3,
     5,
     90,
     3,
     Paint::Bottoms,
     LimbKind::Lower,
     -1},
    {4,
     {0.0f, -0.43f, 0.0f},
     Shape::Capsule,
     {0.0f, -0.23f, 0.0f},
     {0.06f, 0.50f, 0.0f},
     BendBackward,
     0,
     140,
     3,
     5,
     90,
     3,
     Paint::Bottoms,
     LimbKind::Lower,
     -1},
    // Left and right arm: the upper arm, from the shoulder
    {1,
     {-0.23f, 0.37f, 0.0f},
     Shape::Capsule,
     {0.0f, -0.15f, 0.0f},
     {0.05f, 0.32f, 0.0f},
     BendForward,
     -40,
     120,
     80,
     60,
     20,
     0,
     Paint::Top,
     LimbKind::Upper,
     9},
    {1,
     {0.23f, 0.37f, 0.0f},
     Shape::Capsule,
     {0.0f, -0.15f, 0.0f},
     {0.05f, 0.32f, 0.0f},
     BendForward,
     -40,
     120,
     80,
     60,
     20,
     0,
     Paint::Top,
     LimbKind::Upper,
     10},
    // Left and right forearm with the hand
    {7,
     {0.0f, -0.30f, 0.0f},
     Shape::Capsule,
     {0.0f, -0.19f, 0.0f},
     {0.045f, 0.40f, 0.0f},
     BendForward,
     0,
     140,
     5,
     70,
     50,
     10,
     Paint::Skin,
     LimbKind::Lower,
     -1},
    {8,
     {0.0f, -0.30f, 0.0f},
     Shape::Capsule,
     {0.0f, -0.19f, 0.0f},
     {0.045f, 0.40f, 0.0f},
     BendForward,
     0,
     140,
     5,
     70,
     50,
     10,
     Paint::Skin,
     LimbKind::Lower,
     -1},
}};

// The shoe on each leg: a box in the leg's space (m), drawn only.
constexpr Vector3 FootCentre{0.0f, -0.445f, 0.06f};
constexpr Vector3 FootSize{0.11f, 0.07f, 0.25f};

// The texture: one band of rows per paint; the checks on the chest are BandRows / 2 pixels square.
constexpr int TextureWidth = 32;
constexpr int BandRows = 8;

struct Band {
    float v0, v1;
};

Band BandOf(Paint paint) {
    const float count = static_cast<float>(Paint::Count);
    const float b = static_cast<float>(paint);
    // Half a pixel in from the band's edges, so that filtering never mixes the next colour in.
    const float margin = 0.5f / (count * BandRows);
    return {b / count + margin, (b + 1.0f) / count - margin};
}

struct Weight {
    int a = 0;
    int b = 0;
    float share = 1.0f; // of bone a; the rest goes to bone b
    BoneWeight Get() const {
        BoneWeight w;
        w.boneIndex0 = a;
        w.weight0 = share;
        if (share < 1.0f) {
            w.boneIndex1 = b;
            w.weight1 = 1.0f - share;
        }
        return w;
    }
};

struct MeshBuilder {
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector2> uv;
    std::vector<BoneWeight> weights;
    std::vector<uint32_t> indices;

    uint32_t Add(const Vector3& position, const Vector3& normal, Vector2 texcoord, const Weight& weight) {
        vertices.push_back(position);
        normals.push_back(Vec3::Normalized(normal));
        uv.push_back(texcoord);
        weights.push_back(weight.Get());
        return static_cast<uint32_t>(vertices.size() - 1);
    }
    // Wound so that the face is seen from the side `outward` points to.
    void Triangle(uint32_t a, uint32_t b, uint32_t c, const Vector3& outward) {
        const Vector3 n = Vec3::Cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
        if (Vec3::Dot(n, outward) > 0.0f) {
            std::swap(b, c);
        }
        indices.insert(indices.end(), {a, b, c});
    }

    // A box in bone space carried to mesh space by `m`, every face spanning the paint's band.
    void Box(const Matrix4x4& m, const Vector3& centre, const Vector3& size, Band band, const Weight& weight) {
        const Vector3 h = size * 0.5f;
        for (int axis = 0; axis < 3; ++axis) {
            for (float side : {-1.0f, 1.0f}) {
                Vector3 n(0.0f);
                n[axis] = side;
                Vector3 u(0.0f);
                u[(axis + 1) % 3] = 1.0f;
                Vector3 v(0.0f);
                v[(axis + 2) % 3] = 1.0f;
                const Vector3 faceCentre = centre + n * h;
                const Vector3 du = u * h;
                const Vector3 dv = v * h;
                const Vector3 worldNormal = MultiplyVector(m, n);
                uint32_t corners[4];
                const float su[4] = {-1, 1, 1, -1};
                const float sv[4] = {-1, -1, 1, 1};
                for (int c = 0; c < 4; ++c) {
                    const Vector3 p = MultiplyPoint(m, faceCentre + du * su[c] + dv * sv[c]);
                    corners[c] = Add(p, worldNormal, {su[c] * 0.5f + 0.5f, sv[c] < 0 ? band.v0 : band.v1}, weight);
                }
                Triangle(corners[0], corners[1], corners[2], -worldNormal);
                Triangle(corners[0], corners[2], corners[3], -worldNormal);
            }
        }
    }

    // A ring of the tube around a bone's -Y axis at bone-space height y.
    struct Ring {
        uint32_t first;
        Vector3 centre;
    };
    Ring TubeRing(const Matrix4x4& m, float y, float radius, float v, const Weight& weight) {
        const uint32_t first = static_cast<uint32_t>(vertices.size());
        // One extra vertex closes the seam with u = 1.
        for (int i = 0; i <= TubeSides; ++i) {
            const float angle = 2.0f * Mathf::Pi * static_cast<float>(i) / TubeSides;
            const Vector3 out(std::cos(angle), 0.0f, std::sin(angle));
            Add(MultiplyPoint(m, Vector3(0.0f, y, 0.0f) + out * radius), MultiplyVector(m, out),
                {static_cast<float>(i) / TubeSides, v}, weight);
        }
        return {first, MultiplyPoint(m, Vector3(0.0f, y, 0.0f))};
    }
    void Connect(const Ring& a, const Ring& b) {
        for (uint32_t i = 0; i < static_cast<uint32_t>(TubeSides); ++i) {
            const uint32_t a0 = a.first + i;
            const uint32_t b0 = b.first + i;
            const Vector3 side = (vertices[a0] + vertices[b0]) * 0.5f - (a.centre + b.centre) * 0.5f;
            Triangle(a0, b0, b0 + 1, -side);
            Triangle(a0, b0 + 1, a0 + 1, -side);
        }
    }
    void Cap(const Ring& ring, const Vector3& outward, Vector2 texcoord, const Weight& weight) {
        const uint32_t centre = Add(ring.centre, outward, texcoord, weight);
        for (uint32_t i = 0; i < static_cast<uint32_t>(TubeSides); ++i) {
            Triangle(centre, ring.first + i, ring.first + i + 1, -outward);
        }
    }
};

Vector3 Scaled(const Vector3& v, float s) { return v * s; }

float BendOf(const Segment& segment, OccupantPose pose) {
    return pose == OccupantPose::Seated ? segment.seatedBend : segment.standingBend;
}

void Tag(GameObject& object, const OccupantFigureDefinition& definition) {
    object.SetTag(definition.tag);
    object.SetLayer(definition.layer);
}

} // namespace

OccupantColors OccupantColors::CrashTestDummy() {
    OccupantColors c;
    const Color yellow{0.96f, 0.78f, 0.08f, 1.0f};
    const Color black{0.06f, 0.06f, 0.06f, 1.0f};
    c.skin = yellow;
    c.top = yellow;
    c.bottoms = black;
    c.shoes = black;
    c.marker = black;
    c.chestMarkers = true;
    return c;
}

float OccupantFigure::StandingPelvisHeight(float heightMetres) {
    return PelvisHeight * std::clamp(heightMetres, MinHeight, MaxHeight) / ReferenceHeight;
}

std::shared_ptr<Texture2D> OccupantFigure::MakeTexture(const OccupantColors& colors) {
    const int bands = static_cast<int>(Paint::Count);
    auto texture = std::make_shared<Texture2D>(TextureWidth, bands * BandRows);
    auto paint = [&](int band, int x, int y, const Color& c) {
        auto channel = [](float v) { return static_cast<uint8_t>(std::lround(Mathf::Clamp01(v) * 255.0f)); };
        texture->SetPixel(x, band * BandRows + y, channel(c.r), channel(c.g), channel(c.b), 255);
    };
    const Color bandColors[] = {colors.skin, colors.top, colors.bottoms, colors.shoes, colors.top};
    for (int band = 0; band < bands; ++band) {
        for (int y = 0; y < BandRows; ++y) {
            for (int x = 0; x < TextureWidth; ++x) {
                Color c = bandColors[band];
                if (band == static_cast<int>(Paint::Chest) && colors.chestMarkers) {
                    const int check = BandRows / 2;
                    c = ((x / check) + (y / check)) % 2 == 0 ? colors.top : colors.marker;
                }
                paint(band, x, y, c);
            }
        }
    }
    texture->Apply();
    return texture;
}

OccupantFigure OccupantFigure::Build(GameObject& root, const OccupantFigureDefinition& definition) {
    const float height = std::clamp(definition.heightMetres, MinHeight, MaxHeight);
    const float s = height / ReferenceHeight;
    const float massScale = std::max(definition.totalMass, 0.0f) / BaseTotalMass;

    OccupantFigure figure;
    std::vector<GameObject*> objects(BodyCount, nullptr);
    for (int i = 0; i < BodyCount; ++i) {
        const Segment& seg = Segments[static_cast<size_t>(i)];
        GameObject* object = &root;
        if (seg.parent >= 0) {
            object = GameObject::Create(std::string(BodyNames[static_cast<size_t>(i)]),
                                        objects[static_cast<size_t>(seg.parent)]->GetTransform());
            object->GetTransform()->SetLocalPosition(Scaled(seg.origin, s));
            object->GetTransform()->SetLocalRotation(Quat::AngleAxis(BendOf(seg, definition.pose), seg.bendAxis));
        }
        objects[static_cast<size_t>(i)] = object;
        Tag(*object, definition);

        Collider* collider = nullptr;
        if (seg.shape == Shape::Box) {
            auto* box = object->AddComponent<BoxCollider>();
            box->SetCenter(Scaled(seg.centre, s));
            box->SetSize(Scaled(seg.size, s));
            collider = box;
        } else {
            auto* capsule = object->AddComponent<CapsuleCollider>();
            capsule->SetDirection(1);
            capsule->SetCenter(Scaled(seg.centre, s));
            capsule->SetRadius(seg.size.x * s);
            capsule->SetHeight(seg.size.y * s);
            collider = capsule;
        }
        collider->SetContactOffset(ContactOffset);
        collider->SetEnabled(!definition.kinematic);
        figure.colliders.push_back(collider);

        auto* body = object->AddComponent<Rigidbody>();
        body->SetMass(BaseMass[static_cast<size_t>(i)] * massScale);
        body->SetSolverIterations(SolverIterations);
        body->SetSolverVelocityIterations(SolverVelocityIterations);
        body->SetInterpolation(RigidbodyInterpolation::Interpolate);
        body->SetCollisionDetectionMode(CollisionDetectionMode::Discrete);
        body->SetIsKinematic(definition.kinematic);
        figure.bodies.push_back(body);

        if (seg.parent >= 0) {
            // The limits are the anatomical range less what the pose has already used of it.
            const float bend = BendOf(seg, definition.pose);
            auto* joint = object->AddComponent<CharacterJoint>();
            joint->SetConnectedBody(figure.bodies[static_cast<size_t>(seg.parent)]);
            joint->SetAnchor(Vector3(0.0f));
            joint->SetAxis(seg.bendAxis);
            joint->SetSwingAxis(SwingAxis);
            joint->SetLowTwistLimit({seg.bendLow - bend});
            joint->SetHighTwistLimit({seg.bendHigh - bend});
            joint->SetSwing1Limit({seg.swing1});
            joint->SetSwing2Limit({seg.swing2});
            joint->SetEnableProjection(true);
            joint->SetProjectionDistance(ProjectionDistance);
            joint->SetProjectionAngle(ProjectionAngle);
            figure.joints.push_back(joint);
        }
    }

    // The drawn figure, bound in the built pose: boxes for pelvis, chest and head, tubes for the limbs
    // whose elbow and knee rings blend the two bones they join.
    const Matrix4x4 toMesh = root.GetTransform()->WorldToLocalMatrix();
    std::vector<Matrix4x4> boneToMesh(BodyCount);
    for (int i = 0; i < BodyCount; ++i) {
        boneToMesh[static_cast<size_t>(i)] =
            toMesh * objects[static_cast<size_t>(i)]->GetTransform()->LocalToWorldMatrix();
    }
    MeshBuilder mb;
    for (int i = 0; i < BodyCount; ++i) {
        const Segment& seg = Segments[static_cast<size_t>(i)];
        const Matrix4x4& m = boneToMesh[static_cast<size_t>(i)];
        const Band band = BandOf(seg.paint);
        const Weight own{i, i, 1.0f};
        if (seg.limb == LimbKind::None) {
            const Vector3 size =
                seg.shape == Shape::Box ? seg.size : Vector3(2.0f * seg.size.x, seg.size.y, 2.0f * seg.size.x);
            mb.Box(m, Scaled(seg.centre, s), Scaled(size, s), band, own);
            continue;
        }
        const float radius = seg.size.x * s;
        const float top = 0.0f;
        float bottom = (seg.centre.y - seg.size.y * 0.5f) * s + radius * 0.5f;
        Weight bottomWeight = own;
        Weight topWeight = own;
        if (seg.limb == LimbKind::Upper) {
            // Ends where the lower limb's joint is, with the weights the lower limb starts with.
            bottom = Segments[static_cast<size_t>(seg.child)].origin.y * s;
            bottomWeight = {i, seg.child, 0.5f};
        } else {
            topWeight = {seg.parent, i, 0.5f};
        }
        const auto r0 = mb.TubeRing(m, top, radius, band.v0, topWeight);
        const auto r1 = mb.TubeRing(m, (top + bottom) * 0.5f, radius, (band.v0 + band.v1) * 0.5f, own);
        const auto r2 = mb.TubeRing(m, bottom, radius, band.v1, bottomWeight);
        mb.Connect(r0, r1);
        mb.Connect(r1, r2);
        if (seg.limb == LimbKind::Lower) {
            mb.Cap(r2, MultiplyVector(m, Vec3::Down()), {0.5f, band.v1}, own);
            if (seg.bendAxis == BendBackward) {
                mb.Box(m, Scaled(FootCentre, s), Scaled(FootSize, s), BandOf(Paint::Shoes), own);
            }
        }
    }

    auto mesh = std::make_shared<Mesh>(root.GetName() + " Figure");
    mesh->SetVertices(std::move(mb.vertices));
    mesh->SetNormals(std::move(mb.normals));
    mesh->SetUVs(std::move(mb.uv));
    mesh->boneWeights = std::move(mb.weights);
    for (int i = 0; i < BodyCount; ++i) {
        mesh->bindposes.push_back(glm::inverse(boneToMesh[static_cast<size_t>(i)]));
    }
    mesh->SetTriangles(std::move(mb.indices));
    mesh->MarkAllDirty();

    auto material = std::make_shared<Material>();
    material->SetMainTexture(MakeTexture(definition.colors));
    material->SetColor("_Color", Color::White());

    auto* skin = root.AddComponent<SkinnedMeshRenderer>();
    skin->sharedMesh = mesh;
    for (GameObject* object : objects) {
        skin->bones.emplace_back(object->GetTransform());
    }
    skin->rootBone = root.GetTransform();
    // A ragdoll sprawls: bounds a body length every way from the pelvis keep a flung limb drawn.
    skin->localBounds = Bounds::FromCenterSize(Vector3(0.0f), Vector3(2.0f * height));
    skin->SetSharedMaterial(std::move(material));
    figure.skin = skin;
    return figure;
}

} // namespace ob
