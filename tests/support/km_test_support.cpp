/*
 * Routes kernel faults through a stack of ExpectFaults scopes: each constructor pushes itself as
 * innermost, and the destructor pops it and fails the test if it took nothing. The installed
 * handler tries scopes from innermost outward and fails the test when none matches.
 */
#include "tests/support/km_test_support.h"

#include "platform/kernel/km_sim.h"

#include <gtest/gtest.h>

namespace km::test {
namespace {

ExpectFaults* innermost = nullptr;

} // namespace

ExpectFaults::ExpectFaults(std::string substring) : substring_(std::move(substring)), outer_(innermost) {
    innermost = this;
}

ExpectFaults::~ExpectFaults() {
    // Restoring outer_ assumes scopes end in reverse order of creation, as nested blocks do.
    innermost = outer_;
    if (seen_.empty()) {
        ADD_FAILURE() << "expected a kernel fault containing \"" << substring_ << "\", none occurred";
    }
}

bool ExpectFaults::Take(const std::string& message) {
    // An empty substring matches every message, since find of an empty string returns 0.
    if (message.find(substring_) == std::string::npos) {
        return false;
    }
    seen_.push_back(message);
    return true;
}

void InstallFaultHandler() {
    km::SetFaultHandler([](const std::string& message) {
        for (ExpectFaults* scope = innermost; scope != nullptr; scope = scope->Outer()) {
            if (scope->Take(message)) {
                return;
            }
        }
        ADD_FAILURE() << "kernel fault: " << message;
    });
}

} // namespace km::test
