// Every heap allocation of the program, counted.
//
// A program that links zyr_counting_new (an object library: its replacement of the global operator
// new and delete is part of the program as soon as it is linked) counts every operator new and
// operator new[] from its start; HeapAllocations() reads the count. The benchmarks and the tests use
// it to show that the packet path allocates nothing once the device has started.
#pragma once

#include <cstdint>

namespace drive {

std::uint64_t HeapAllocations();

} // namespace drive
