// Every Windows test program runs with the dialog robot on its main thread:
// the driver's dialogs are real there, and a test that does not script them
// has each one answered as Annulla would (which changes no setting), every
// message box with its default. A test that scripts dialogs starts the
// robot with its sections and, at its end, hands it back to this default.
#include <gtest/gtest.h>

#include "host/dialog_robot.h"

namespace {

class RobotEnvironment : public ::testing::Environment {
public:
    // No watchdog: the test runner bounds the whole program.
    void SetUp() override { RobotStart({}, INFINITE); }
    void TearDown() override { RobotStop(); }
};

::testing::Environment* const gRobotEnvironment = ::testing::AddGlobalTestEnvironment(new RobotEnvironment);

}  // namespace
