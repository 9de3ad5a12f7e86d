// main() of every test binary.
#include "tests/support/km_test_support.h"

#include "platform/kernel/km_sim.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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

// Every test process gets a folder of its own for the files it makes (::testing::TempDir() names
// it), so that two runs of the suites at once never share a file; it goes when the process ends.
class ProcessTempFolder {
public:
    ProcessTempFolder() {
        const char* base = std::getenv("TEST_TMPDIR");
        if (base == nullptr || base[0] == '\0') {
            base = std::getenv("TMPDIR");
        }
        std::string pattern =
            std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/zyr_test_XXXXXX";
        if (::mkdtemp(&pattern[0]) != nullptr) {
            path_ = pattern;
            ::setenv("TEST_TMPDIR", path_.c_str(), 1);
        }
    }
    ~ProcessTempFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    ProcessTempFolder(const ProcessTempFolder&) = delete;
    ProcessTempFolder& operator=(const ProcessTempFolder&) = delete;

private:
    std::string path_;
};

} // namespace

int main(int argc, char** argv) {
    const ProcessTempFolder folder;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new MachineReset);
    return RUN_ALL_TESTS();
}
