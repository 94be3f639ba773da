#pragma once

// GetTypeHash overloads for the built-in types. Hashed containers find GetTypeHash of
// their key by argument-dependent lookup, so a type declares its own next to itself.

#include "CoreTypes.h"

#include <bit>
#include <cstring>
#include <type_traits>

template <class T>
	requires std::is_integral_v<T>
constexpr uint32 GetTypeHash(T Value)
{
	if constexpr (sizeof(T) <= 4)
	{
		return static_cast<uint32>(Value);
	}
	else
	{
		const uint64 Bits = static_cast<uint64>(Value);
		return static_cast<uint32>(Bits) + static_cast<uint32>(Bits >> 32) * 23u;
	}
}

template <class T>
	requires std::is_enum_v<T>
constexpr uint32 GetTypeHash(T Value)
{
	return GetTypeHash(static_cast<std::underlying_type_t<T>>(Value));
}

template <class T>
uint32 GetTypeHash(T* Pointer)
{
	// Low bits of a pointer are mostly alignment zeros: drop them.
	const uint64 Bits = static_cast<uint64>(reinterpret_cast<UPTRINT>(Pointer));
	return GetTypeHash(Bits >> 4);
}

inline uint32 GetTypeHash(std::nullptr_t)
{
	return 0;
}

// Equal values hash equally: 0.0 and -0.0 compare equal, so both hash as +0.
inline uint32 GetTypeHash(double Value)
{
	return GetTypeHash(std::bit_cast<uint64>(Value == 0.0 ? 0.0 : Value));
}
inline uint32 GetTypeHash(float Value)
{
	return GetTypeHash(std::bit_cast<uint32>(Value == 0.0f ? 0.0f : Value));
}

// Mixes two hashes into one; order matters.
constexpr uint32 HashCombine(uint32 A, uint32 C)
{
	uint32 B = 0x9e3779b9u;
	A += B;
	A -= B; A -= C; A ^= (C >> 13);
	B -= C; B -= A; B ^= (A << 8);
	C -= A; C -= B; C ^= (B >> 13);
	A -= B; A -= C; A ^= (C >> 12);
	B -= C; B -= A; B ^= (A << 16);
	C -= A; C -= B; C ^= (B >> 5);
	A -= B; A -= C; A ^= (C >> 3);
	B -= C; B -= A; B ^= (A << 10);
	C -= A; C -= B; C ^= (B >> 15);
	return C;
}

constexpr uint32 HashCombineFast(uint32 A, uint32 B)
{
	return A ^ (B + 0x9e3779b9u + (A << 6) + (A >> 2));
}
