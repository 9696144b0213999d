/*
 * Checks that an exception thrown by a script's collision handler is logged with the object's name
 * and does not stop callbacks to the other object or in later steps.
 */
#include "PhysicsFixture.h"

#include "support/LogCapture.h"

#include <stdexcept>

namespace ob::test {
namespace {

class ScriptHookExceptionTest : public PhysicsTest {};

TEST_F(ScriptHookExceptionTest, AThrowingCollisionHandlerIsLoggedAndTheOtherSideStillHearsOfTheHit) {
    LogCapture log;
    Ground();
    // Starts 0.1 m above the ground and lands within the 20 steps.
    GameObject* crate = Box("crate", {0, 0.6f, 0});
    Log(crate)->onCollisionEnter = [](ContactLog&, const Collision&) { throw std::runtime_error("dented"); };
    Log(GameObject::Find("ground"));
    Steps(20);
    EXPECT_TRUE(log.Contains("OnCollisionEnter of ContactLog on 'crate' failed: dented", LogLevel::Error));
    EXPECT_EQ(Count("CollisionEnter", "ground", "crate"), 1);
    EXPECT_GT(Count("CollisionStay", "crate", "ground"), 0) << "the next steps' callbacks still run";
}

} // namespace
} // namespace ob::test
