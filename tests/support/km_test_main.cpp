// main() of every test binary.
#include "tests/support/km_test_support.h"

#include "platform/kernel/km_sim.h"

#include <gtest/gtest.h>

namespace {

// Runs before each test's fixture is built: a fresh machine and the fault handler.
class MachineReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        km::ResetMachine();
        km::test::InstallFaultHandler();
    }
    // Runs after the fixture is gone: whatever a test left loaded (a driver's work item, devices,
    // named objects) is released, so leak checking at exit sees only real leaks.
    void OnTestEnd(const ::testing::TestInfo&) override { km::ResetMachine(); }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new MachineReset);
    return RUN_ALL_TESTS();
}
