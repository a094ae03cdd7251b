#pragma once
// The device copies of the balances follow the backend's answers: the backend decides every spend
// and grant, and the device shows what it last said.
#include <map>
#include <string>

namespace zv {

class World;

// Sets "emeraldTotal"/"PlayfabEmeralds" from "EM" and "TotalAmber"/"PlayfabAmber" from "AM" (amber
// units), for the currencies the answer holds, and saves the device store.
void ApplyBackendBalances(World& world, const std::map<std::string, int>& balances);

}  // namespace zv
