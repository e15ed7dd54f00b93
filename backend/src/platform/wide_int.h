#pragma once
// 128-bit integers for sums and products of 64-bit figures that must not wrap. GCC and
// Clang offer them as an extension; `__extension__` marks the one place we rely on it.

namespace platform {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

}  // namespace platform
