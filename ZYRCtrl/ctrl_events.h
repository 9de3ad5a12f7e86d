// The control center's six event groups: their names, sizes and stop events.
//
// Each worker waits on one group as one array whose order is fixed, because its reaction depends on
// the index of the signalled event. For the gesture, scroll and Solvane groups the stop event is at
// index 0, so an index equals the driver's event number (shared/event_names.h); for the API,
// registry and favourites groups the stop event is index 1.
#pragma once

#include <string>

namespace zyrctrl {

enum class Group { Api = 0, Registry = 1, Gesture = 2, Scroll = 3, Solvane = 4, Favorite = 5 };
constexpr int kGroupCount = 6;
constexpr int kMaxGroupSize = 63;

// The groups in the order they are created and their workers started.
constexpr Group kGroupOrder[kGroupCount] = {Group::Api,    Group::Registry, Group::Gesture,
                                            Group::Scroll, Group::Solvane,  Group::Favorite};

int GroupSize(Group group);
int StopIndex(Group group);
const char* WorkerName(Group group); // "ApiWorker", ...
// The full name ("Global\...") of event `index` of `group`; empty when out of range.
std::string EventName(Group group, int index);

// Indices of the API, registry and favourites groups.
constexpr int kApiWait = 0;
constexpr int kApiStop = 1;
constexpr int kRegistryWait = 0;
constexpr int kRegistryStop = 1;
constexpr int kRegistryDisableWhenType = 2;
constexpr int kRegistryUIUpdate = 3;
constexpr int kRegistrySlowDownDown = 4;
constexpr int kRegistrySlowDownUp = 5;
constexpr int kRegistryMouseStatus = 6;
constexpr int kFavoriteWait = 0;
constexpr int kFavoriteStop = 1;
constexpr int kFavoriteSet = 2;

// The order StopWorkers sets the stop events in.
constexpr Group kStopOrder[kGroupCount] = {Group::Registry, Group::Api,     Group::Favorite,
                                           Group::Solvane,  Group::Gesture, Group::Scroll};

} // namespace zyrctrl
