#include "SeatFixture.h"

#include "replay/store/Tavik_ReplayMannequin.h"

#include <vector>

namespace seat_test {
namespace {

std::vector<ob::Component*> SeatsOf(std::initializer_list<ob::GameObject*> figures) {
    std::vector<ob::Component*> seats;
    for (ob::GameObject* figure : figures) {
        seats.push_back(figure->GetComponent<SeatScript>());
    }
    return seats;
}

// The recording store finds occupants seated in a car wherever they are through the seats that are
// enabled now: a seat joins its list when enabled and leaves it when disabled.
TEST_F(SeatTest, EnabledSeatsAreListedForTheRecordingStore) {
    Tavik_ReplayMannequin::ResetSeats();
    BoxCar car;
    car.Shell<ob::BoxCollider>()->SetSize({2.0f, 1.5f, 4.0f});
    ob::GameObject* a = BuildFigure(car.root->GetTransform(), {-0.4f, 0.0f, 0.0f});
    ob::GameObject* b = BuildFigure(car.root->GetTransform(), {0.4f, 0.0f, 0.0f});
    EXPECT_TRUE(Tavik_ReplayMannequin::SeatedOccupants().empty()) << "not yet enabled";
    a->SetActive(true);
    b->SetActive(true);
    EXPECT_EQ(Tavik_ReplayMannequin::SeatedOccupants(), SeatsOf({a, b}));
    a->SetActive(false);
    EXPECT_EQ(Tavik_ReplayMannequin::SeatedOccupants(), SeatsOf({b}));
    a->SetActive(true);
    EXPECT_EQ(Tavik_ReplayMannequin::SeatedOccupants(), SeatsOf({b, a}));
    ob::DestroyImmediate(b);
    EXPECT_EQ(Tavik_ReplayMannequin::SeatedOccupants(), SeatsOf({a}));
    Tavik_ReplayMannequin::ResetSeats();
}

} // namespace
} // namespace seat_test
