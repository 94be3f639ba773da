#pragma once

// CityHash64 (version 1.1 of the published algorithm): fast, non-cryptographic,
// stable across platforms for the same bytes.

#include "CoreTypes.h"

struct Uint128_64
{
	uint64 lo = 0;
	uint64 hi = 0;

	constexpr Uint128_64() = default;
	constexpr Uint128_64(uint64 Low, uint64 High) : lo(Low), hi(High) {}
};

uint64 CityHash64(const char* Buffer, uint32 Length);
uint64 CityHash64WithSeed(const char* Buffer, uint32 Length, uint64 Seed);
uint64 CityHash64WithSeeds(const char* Buffer, uint32 Length, uint64 Seed0, uint64 Seed1);
// Folds a 128-bit value to 64 bits.
uint64 CityHash128to64(const Uint128_64& Value);
