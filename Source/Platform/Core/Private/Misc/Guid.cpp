/*
 * Makes random 128-bit identifiers and gives them a text form, an ordering and a hash. Seeding and
 * unseeding act on the calling thread's generator alone, so a fixed seed makes the sequence
 * repeatable on that thread and leaves others random.
 */
#include "Misc/Guid.h"

#include "Templates/TypeHash.h"

#include <random>
#include <tuple>

namespace
{
	std::mt19937_64 MakeRandomGenerator()
	{
		std::random_device Device;
		std::seed_seq Seed{Device(), Device(), Device(), Device(), Device(), Device(), Device(), Device()};
		return std::mt19937_64(Seed);
	}

	// Each thread draws from its own generator, so no call waits for another thread.
	std::mt19937_64& GuidGenerator()
	{
		thread_local std::mt19937_64 Generator = MakeRandomGenerator();
		return Generator;
	}
}

void FGuid::SeedNewGuids(uint64 Seed)
{
	GuidGenerator().seed(Seed);
}

void FGuid::UnseedNewGuids()
{
	GuidGenerator() = MakeRandomGenerator();
}

FGuid FGuid::NewGuid()
{
	std::mt19937_64& Generator = GuidGenerator();
	FGuid Result;
	// Draws again if the result is a value that IsValid rejects.
	do
	{
		const uint64 High = Generator();
		const uint64 Low = Generator();
		Result = FGuid(static_cast<uint32>(High >> 32), static_cast<uint32>(High), static_cast<uint32>(Low >> 32), static_cast<uint32>(Low));
	} while (!Result.IsValid());
	return Result;
}

FString FGuid::ToString() const
{
	// Each part is padded to eight digits, giving 32 upper-case hex digits without separators.
	return FString::Printf(TEXT("%08X%08X%08X%08X"), A, B, C, D);
}

bool operator<(const FGuid& X, const FGuid& Y)
{
	return std::tie(X.A, X.B, X.C, X.D) < std::tie(Y.A, Y.B, Y.C, Y.D);
}

uint32 GetTypeHash(const FGuid& Guid)
{
	return HashCombine(HashCombine(Guid.A, Guid.B), HashCombine(Guid.C, Guid.D));
}
