// The path length every port that hands paths in fixed buffers shares.
#pragma once

namespace ports {

constexpr int kMaxPath = 260; // MAX_PATH: characters, the terminating zero included

} // namespace ports
