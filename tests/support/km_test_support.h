// Test helpers for code that runs on the kernel stand-in.
//
// Every test binary links zyr_test_support, whose main() resets the simulated machine before each
// test and fails the running test on any kernel-misuse fault. A test that provokes a misuse on
// purpose declares it with ExpectFaults for the statements concerned:
//
//     {
//         km::test::ExpectFaults expect("completed");
//         IoCompleteRequest(irp, IO_NO_INCREMENT); // second completion
//     }
//
// Inside the scope, faults whose message contains the text are collected instead of failing the
// test; the scope fails the test when none occurred, and any other fault still fails it.
#pragma once

#include <string>
#include <vector>

namespace km::test {

class ExpectFaults {
public:
    explicit ExpectFaults(std::string substring = std::string());
    ~ExpectFaults();
    ExpectFaults(const ExpectFaults&) = delete;
    ExpectFaults& operator=(const ExpectFaults&) = delete;

    const std::vector<std::string>& Seen() const { return seen_; }
    int Count() const { return static_cast<int>(seen_.size()); }

    // Used by the fault handler: true when this scope takes the fault.
    bool Take(const std::string& message);
    ExpectFaults* Outer() const { return outer_; }

private:
    std::string substring_;
    std::vector<std::string> seen_;
    ExpectFaults* outer_;
};

// Installs the handler that routes faults to the innermost ExpectFaults or fails the test.
// main() calls it before every test; fixtures need not.
void InstallFaultHandler();

} // namespace km::test
