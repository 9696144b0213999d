#pragma once

namespace ob {
class Component;
}

// Marks the components that make an object a recorded mannequin (the seated occupant `SeatScript`
// and the standing dummy `ManController` implement this).
class IReplayOccupant {
public:
    virtual ~IReplayOccupant() = default;
    // The car of the occupant's seat; null for a standing dummy.
    virtual ob::Component* GetSeatCar() const { return nullptr; }
};
