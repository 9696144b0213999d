#include "vehicle/templates/CarSeats.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collider.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using Reader = JsonFieldReader;
constexpr std::string_view LogCategory = "CarSeats";
constexpr const char* SeatDataType = "VechileDataRagDoll";
constexpr const char* FrontTemplate = "Tavik Assets/Ragdolls/FrontOccupant";
constexpr const char* BackTemplate = "Tavik Assets/Ragdolls/BackOccupant";

// Cushion and backrest in the seat anchor's space (m): the cushion meets the thighs' underside and
// ends short of the knees, the backrest meets the back of the chest.
constexpr float SeatWidth = 0.48f;
constexpr float CushionThickness = 0.08f;
constexpr float CushionFront = 0.36f;
constexpr float CushionBack = 0.16f;
constexpr float BackrestGap = 0.11f; // from the pelvis centre back to the chest's rear face
constexpr float BackrestThickness = 0.06f;
constexpr float BackrestLow = 0.08f;
constexpr float BackrestHigh = 0.58f;
// Floor, dashboard and doors in the car's space (m).
constexpr float PanelThickness = 0.04f;
constexpr float SoleClearance = 0.02f; // floor top below the lowest sole
constexpr float FloorAheadOfKnees = 0.3f;
constexpr float FloorBehindSeat = 0.3f;
constexpr float KneeRadius = 0.08f;
constexpr float KneeRoom = 0.1f; // dashboard face ahead of the front knees
constexpr float DashboardHeight = 0.3f;
constexpr float DashboardDepth = 0.1f;
constexpr float CabinSideMargin = 0.05f; // floor and dashboard stop this far short of the cabin's sides
constexpr float DoorInset = 0.08f;       // door's inner face from the body's side
constexpr float DoorAboveBelt = 0.3f;    // the door collider reaches up the lower window
constexpr float NoseMargin = 0.1f;       // the dashboard's face from the body's front
constexpr float TailMargin = 0.05f;      // the floor's end from the body's back
constexpr float ReclineStep = 1.0f;      // degrees
// The front row sits at least this far ahead of the back row (m), so that the back row's knees clear
// its backrests by a hand's width and an unbelted back occupant is thrown forward in a crash.
constexpr float BackRowLegroom = 1.15f;

// The head's upper part in the seat anchor's space, its radius and the room kept to the glass (m);
// how far and in what steps a seat may move to keep it.
constexpr ob::Vector3 HeadCentre{0.0f, 0.69f, 0.0f};
constexpr float HeadRadius = 0.1f;
constexpr float HeadClearance = 0.0f; // the head may touch the glass, not sink into it
constexpr float MaxHeadShift = 0.3f;
constexpr float HeadShiftStep = 0.01f;

struct Seat {
    const char* name; // "FrontRight", ...
    bool front;
    float side; // +1 right, -1 left
};
// In the seat data's order: 1 front right, 2 front left, 3 back right, 4 back left.
constexpr Seat Seats[] = {
    {"FrontRight", true, 1.0f}, {"FrontLeft", true, -1.0f}, {"BackRight", false, 1.0f}, {"BackLeft", false, -1.0f}};

float Top(const std::vector<ob::Vector2>& profile, float fallback) {
    float top = -std::numeric_limits<float>::infinity();
    for (const ob::Vector2& p : profile) {
        top = std::max(top, p.y);
    }
    return profile.empty() ? fallback : top;
}
// The furthest forward (sign +1) or back (-1) a profile reaches along z.
float Reach(const std::vector<ob::Vector2>& profile, float sign, float fallback) {
    float reach = -std::numeric_limits<float>::infinity();
    for (const ob::Vector2& p : profile) {
        reach = std::max(reach, p.x * sign);
    }
    return profile.empty() ? fallback : reach * sign;
}
float Bottom(const std::vector<ob::Vector2>& profile, float fallback) {
    float bottom = std::numeric_limits<float>::infinity();
    for (const ob::Vector2& p : profile) {
        bottom = std::min(bottom, p.y);
    }
    return profile.empty() ? fallback : bottom;
}

// Which way (+1 forward, -1 back, 0 neither) a point in the profile's (z, y) plane must move to be at
// least `room` from every sloping edge of the profile (its glass; level edges are the roof and sills).
float SlopePush(const std::vector<ob::Vector2>& profile, const ob::Vector2& point, float room) {
    constexpr float Level = 0.05f; // edges rising less than this per metre are level
    float nearest = room;
    float push = 0.0f;
    float front = -std::numeric_limits<float>::infinity();
    float back = std::numeric_limits<float>::infinity();
    for (const ob::Vector2& p : profile) {
        front = std::max(front, p.x);
        back = std::min(back, p.x);
    }
    const float middle = (front + back) * 0.5f;
    for (size_t i = 0; i < profile.size(); ++i) {
        const ob::Vector2 a = profile[i];
        const ob::Vector2 b = profile[(i + 1) % profile.size()];
        const ob::Vector2 edge = b - a;
        if (std::fabs(edge.y) <= Level * std::fabs(edge.x) || glm::dot(edge, edge) < 1e-6f) {
            continue;
        }
        const float along = std::clamp(glm::dot(point - a, edge) / glm::dot(edge, edge), 0.0f, 1.0f);
        const ob::Vector2 closest = a + edge * along;
        const float distance = glm::length(point - closest);
        if (distance < nearest) {
            nearest = distance;
            // Glass behind the cabin's middle is the rear window: away from it is forward.
            push = (a.x + b.x) * 0.5f < middle ? 1.0f : -1.0f;
        }
    }
    return push;
}

// A thin box collider on its own object under `parent`, posed in the car's space.
void Panel(ob::Transform& parent, const std::string& name, const ob::Vector3& position, const ob::Quaternion& rotation,
           const ob::Vector3& centre, const ob::Vector3& size) {
    ob::GameObject* object = ob::GameObject::Create(name, &parent);
    object->GetTransform()->SetLocalPositionAndRotation(position, rotation);
    auto* box = object->AddComponent<ob::BoxCollider>();
    box->SetCenter(centre);
    box->SetSize(size);
}

struct PlacedSeat {
    const Seat* seat;
    ob::Vector3 pelvis;
    ob::Quaternion rotation;
    ob::Transform* anchor;
};

} // namespace

void CarSeats::Add(ob::GameObject& root, ob::GameObject& body, const JsonFieldReader& data) {
    const Reader seats = data.Object("seats");
    const Reader shape = data.Object("body");
    ob::Vector3 rows[2] = {ob::Vector3(0.0f), ob::Vector3(0.0f)};
    const bool hasRow[2] = {seats.Vector3("front", rows[0]), seats.Vector3("rear", rows[1])};
    if (!hasRow[0]) {
        return;
    }
    std::vector<ob::Vector2> cabin, lower;
    shape.Points("cabinProfile", cabin);
    shape.Points("lowerProfile", lower);
    float width = 1.8f;
    shape.Float("width", width);
    float cabinWidth = width;
    shape.Float("cabinWidth", cabinWidth);
    float belt = 0.5f;
    data.Object("parts").Float("belt", belt);
    const float roof = Top(cabin, Top(lower, 1.0f));
    const float bottom = Bottom(lower, 0.0f);
    const float noseZ = Reach(lower, 1.0f, 2.0f) - NoseMargin;
    const float tailZ = Reach(lower, -1.0f, -2.0f) + TailMargin;
    std::string wheel = "left";
    seats.String("steeringWheel", wheel);

    ob::GameObject* interior = ob::GameObject::Create("Cabin Interior", root.GetTransform());
    ob::Transform& in = *interior->GetTransform();
    std::vector<PlacedSeat> placed;
    // The back row first: the front row keeps the back row's legroom.
    float backRowZ = -std::numeric_limits<float>::infinity();
    for (auto it = std::rbegin(Seats); it != std::rend(Seats); ++it) {
        const Seat& seat = *it;
        const int row = seat.front ? 0 : 1;
        if (!hasRow[row]) {
            continue;
        }
        ob::Vector3 at(std::fabs(rows[row].x) * seat.side, rows[row].y, rows[row].z);
        // Upright the crown rises CrownRise over the pelvis and the soles sit SoleDrop under it; the
        // seat reclines until the crown clears the roof and the soles the floor above the body's bottom.
        float recline = MinRecline;
        auto sole = [&](float degrees) {
            const float r = glm::radians(degrees);
            return at.y - SoleDrop * std::cos(r) + KneeReach * std::sin(r);
        };
        while (recline < MaxRecline && (at.y + CrownRise * std::cos(glm::radians(recline)) > roof - HeadRoom ||
                                        sole(recline) < bottom + PanelThickness + SoleClearance)) {
            recline += ReclineStep;
        }
        // The knees and the dashboard ahead of them stay inside the nose (a bus driver sits far forward).
        const float reach = KneeReach * std::cos(glm::radians(recline)) + KneeRadius + KneeRoom + DashboardDepth;
        if (seat.front) {
            at.z = std::max(at.z, backRowZ + BackRowLegroom);
        }
        at.z = std::min(at.z, noseZ - reach);
        const ob::Quaternion rotation = glm::angleAxis(glm::radians(-recline), ob::Vector3(1.0f, 0.0f, 0.0f));
        // The head keeps clear of the sloping windscreen and rear window, whose panes collide: the
        // seat moves away from the nearer one (a sedan's back row sits under its rear window).
        for (float moved = 0.0f; moved < MaxHeadShift; moved += HeadShiftStep) {
            const ob::Vector3 head = at + rotation * HeadCentre;
            const float push = SlopePush(cabin, {head.z, head.y}, HeadRadius + HeadClearance);
            if (push == 0.0f) {
                break;
            }
            at.z += push > 0.0f ? HeadShiftStep : -HeadShiftStep;
        }
        if (!seat.front) {
            backRowZ = std::max(backRowZ, at.z);
        }
        ob::GameObject* anchor = ob::GameObject::Create(std::string("RagDoll") + seat.name, root.GetTransform());
        anchor->GetTransform()->SetLocalPositionAndRotation(at, rotation);
        placed.push_back({&seat, at, rotation, anchor->GetTransform()});

        Panel(in, std::string("Cushion") + seat.name, at, rotation,
              {0.0f, -ThighUnderside - CushionThickness * 0.5f, (CushionFront - CushionBack) * 0.5f},
              {SeatWidth, CushionThickness, CushionFront + CushionBack});
        Panel(in, std::string("Backrest") + seat.name, at, rotation,
              {0.0f, (BackrestLow + BackrestHigh) * 0.5f, -BackrestGap - BackrestThickness * 0.5f},
              {SeatWidth, BackrestHigh - BackrestLow, BackrestThickness});
    }

    // The floor lies under the lowest sole (but inside the body) and reaches from behind the last seat
    // to ahead of the front knees.
    float floorTop = std::numeric_limits<float>::infinity();
    float front = -std::numeric_limits<float>::infinity();
    float back = std::numeric_limits<float>::infinity();
    float kneeFront = -std::numeric_limits<float>::infinity();
    float kneeHeight = 0.0f;
    for (const PlacedSeat& p : placed) {
        const ob::Vector3 sole = p.pelvis + p.rotation * ob::Vector3(0.0f, -SoleDrop, KneeReach);
        const ob::Vector3 knee = p.pelvis + p.rotation * ob::Vector3(0.0f, -ThighUnderside * 0.5f, KneeReach);
        floorTop = std::min(floorTop, sole.y - SoleClearance);
        front = std::min(noseZ, std::max(front, knee.z + FloorAheadOfKnees));
        back = std::max(tailZ, std::min(back, p.pelvis.z - FloorBehindSeat));
        if (p.seat->front && knee.z + KneeRadius > kneeFront) {
            kneeFront = knee.z + KneeRadius;
            kneeHeight = knee.y;
        }
    }
    if (floorTop - PanelThickness < bottom) {
        ob::Log::Warning(LogCategory, "the seats' soles reach below the body; the floor stays inside it");
        floorTop = bottom + PanelThickness;
    }
    const float inner = cabinWidth - 2.0f * CabinSideMargin;
    Panel(in, "Floor", ob::Vector3(0.0f), ob::Quat::Identity(),
          {0.0f, floorTop - PanelThickness * 0.5f, (front + back) * 0.5f}, {inner, PanelThickness, front - back});
    Panel(in, "Dashboard", ob::Vector3(0.0f), ob::Quat::Identity(),
          {0.0f, kneeHeight, kneeFront + KneeRoom + DashboardDepth * 0.5f}, {inner, DashboardHeight, DashboardDepth});
    const float doorTop = belt + DoorAboveBelt;
    for (float side : {1.0f, -1.0f}) {
        Panel(in, side > 0.0f ? "DoorInsideRight" : "DoorInsideLeft", ob::Vector3(0.0f), ob::Quat::Identity(),
              {side * (width * 0.5f - DoorInset - PanelThickness * 0.5f), (floorTop + doorTop) * 0.5f,
               (front + back) * 0.5f},
              {PanelThickness, doorTop - floorTop, front - back});
    }

    // The seat data lives in the occupants library, which builds on this one: added by its
    // registered name, its fields set through the registry.
    if (ob::ComponentRegistry::Find(SeatDataType) == nullptr) {
        return;
    }
    ob::Component* component = root.AddComponentByName(SeatDataType);
    if (component == nullptr) {
        return;
    }
    std::map<int64_t, ob::Object*> byId;
    auto id = [&byId](ob::Object* object) -> Json {
        if (object == nullptr) {
            return nullptr;
        }
        byId[static_cast<int64_t>(object->GetInstanceID())] = object;
        return static_cast<int64_t>(object->GetInstanceID());
    };
    Json enclosing = Json::array();
    for (ob::BoxCollider* box : body.GetComponents<ob::BoxCollider>()) {
        enclosing.push_back(id(box));
    }
    ob::Transform* shell = body.GetTransform()->Find("BodyCollider");
    Json checkpoints = Json::object();
    for (const PlacedSeat& p : placed) {
        checkpoints[std::string("RagDoll") + p.seat->name] = id(p.anchor);
    }
    Json templates = {{"FrontRagDollPrefab", FrontTemplate}};
    if (hasRow[1]) {
        templates["BackRagDollPrefab"] = BackTemplate;
    }
    const Json fields = {
        {"RagDollSett",
         {{"SteeringWheelLeft", wheel != "right"},
          {"SteeringWheelRight", wheel == "right"},
          {"vehCollider", id(shell != nullptr ? shell->GetGameObject()->GetComponent<ob::Collider>() : nullptr)},
          {"enclosingColliders", enclosing}}},
        {"RagDollCheck", checkpoints},
        {"RagDollPrefab", templates},
    };
    const ob::FieldReadContext context{[&byId](int64_t key) -> ob::Object* {
        auto found = byId.find(key);
        return found != byId.end() ? found->second : nullptr;
    }};
    const ob::ComponentRegistry::TypeInfo* info = ob::ComponentRegistry::Find(SeatDataType);
    for (const auto& [name, value] : fields.items()) {
        if (const ob::ComponentRegistry::FieldInfo* field = info->FindField(name)) {
            field->read(*component, value, context);
        } else {
            ob::Log::Error(LogCategory, "'{}' has no field '{}'", SeatDataType, name);
        }
    }
}
