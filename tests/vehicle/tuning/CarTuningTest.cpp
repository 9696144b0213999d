#include "vehicle/tuning/TuningFixture.h"

#include <gtest/gtest.h>

// Every catalogue car carries its factory tuning: its catalogue id, the data file's force, top speed,
// brakes and driven axles, and the neutral ride height.
TEST(CarTuningTest, EveryCatalogueCarCarriesItsIdAndFactoryValues) {
    tuning_test::Tuning t;
    auto catalogue = Tavik_DemoVehicles::Instance();
    ASSERT_TRUE(catalogue);
    ASSERT_FALSE(catalogue->TavikDemoVehicles.empty());
    for (Tavik_DemoVehicles::Tavik_DemoVehicle& entry : catalogue->TavikDemoVehicles) {
        SCOPED_TRACE(entry.carControllerPrefabPath);
        Tavik_CarControllerV3* car = entry.GetCarController();
        ASSERT_NE(car, nullptr);
        auto* data = car->GetGameObject()->GetComponent<DataSettings>();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->carName, entry.individualId);
        EXPECT_EQ(data->defualtMotorForce, static_cast<int>(car->maxEngineTorque));
        EXPECT_EQ(data->defualtMaxSpeed, static_cast<int>(car->maxspeed));
        EXPECT_EQ(data->defualtBrakeForce, static_cast<int>(car->brakeTorque));
        EXPECT_FLOAT_EQ(data->defualtFrontSuspension, 2.5f);
        EXPECT_FLOAT_EQ(data->defualtBackSuspension, 2.5f);
        using W = Tavik_CarControllerV3::WheelType;
        EXPECT_EQ(data->Rear, car->wheelTypeChoise != W::FWD);
        EXPECT_EQ(data->Front, car->wheelTypeChoise != W::RWD);
    }
}
