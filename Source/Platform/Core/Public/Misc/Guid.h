#pragma once

#include "CoreTypes.h"
#include "Containers/String.h"

struct FGuid
{
	uint32 A = 0;
	uint32 B = 0;
	uint32 C = 0;
	uint32 D = 0;

	constexpr FGuid() = default;
	constexpr FGuid(uint32 InA, uint32 InB, uint32 InC, uint32 InD) : A(InA), B(InB), C(InC), D(InD) {}

	// A random identifier; never the zero GUID. Safe to call from any thread.
	static FGuid NewGuid();

	// Makes NewGuid on the calling thread hand out the fixed sequence that Seed determines, for
	// deterministic replays and tests; other threads keep their own sources.
	static void SeedNewGuids(uint64 Seed);
	// Returns NewGuid on the calling thread to random identifiers.
	static void UnseedNewGuids();

	bool IsValid() const { return (A | B | C | D) != 0; }
	void Invalidate() { A = B = C = D = 0; }

	// 32 upper-case hex digits: A, B, C and D, 8 digits each.
	FString ToString() const;

	friend bool operator==(const FGuid& X, const FGuid& Y) { return X.A == Y.A && X.B == Y.B && X.C == Y.C && X.D == Y.D; }
	friend bool operator!=(const FGuid& X, const FGuid& Y) { return !(X == Y); }
	// Orders by A, then B, C, D.
	friend bool operator<(const FGuid& X, const FGuid& Y);

	friend uint32 GetTypeHash(const FGuid& Guid);
};
