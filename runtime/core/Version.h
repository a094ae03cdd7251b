/*
 * Holds the version string as a single constant shared between includers.
 */
#pragma once

namespace zv {
inline constexpr const char* kZidoveziVersion = "0.1.0";
}
