#pragma once

// RUMBARD_PER_ARCH before a function builds one version of it per x86-64 level, picked when the
// program loads, so one portable binary runs each machine's widest vectors. Clang before 15
// gives such a member function a name that calls from other files do not reach, so it builds
// one version there.
#if defined(__clang__) && __clang_major__ < 15
#define RUMBARD_PER_ARCH
#else
#define RUMBARD_PER_ARCH __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif

// The renderer's stages are small functions of their own; each must still be compiled into every
// per-level version of the render, with its state in registers, so they are always inlined.
#define RUMBARD_INLINE __attribute__ ((always_inline)) inline

namespace perArch
{
// Whether this process runs the x86-64-v4 versions, whose 512-bit registers hold eight doubles.
// Code in a per-level function takes its eight-lane form only then: compiled for a lower level,
// such vectors are split into pieces that go through memory, several times slower than four.
bool wideVectors();
} // namespace perArch
