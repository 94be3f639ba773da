#pragma once

// The soak's random stream.
//
// Its own generator, so that a seed draws the same numbers on every platform and standard
// library, which replaying one instance alone relies on.

#include <cstdint>

class FSoakRandom
{
public:
	explicit FSoakRandom(uint64_t Seed = 0) : State(Seed) {}

	/** Mixes a run seed and an instance index into an independent stream per instance. */
	static FSoakRandom ForInstance(uint64_t Seed, uint64_t Instance)
	{
		FSoakRandom Mixer(Seed * 0x9E3779B97F4A7C15ull ^ (Instance + 0x632BE59BD9B4E019ull));
		return FSoakRandom(Mixer.Next());
	}

	/** splitmix64. */
	uint64_t Next()
	{
		uint64_t Z = (State += 0x9E3779B97F4A7C15ull);
		Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
		Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
		return Z ^ (Z >> 31);
	}

	/** In [0, Count); 0 when Count is 0. */
	int32_t Below(int32_t Count) { return Count <= 0 ? 0 : static_cast<int32_t>(Next() % static_cast<uint64_t>(Count)); }
	/** In [Low, High]. */
	int32_t Between(int32_t Low, int32_t High) { return Low + Below(High - Low + 1); }
	/** In [0, 1). */
	double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
	bool Chance(double Probability) { return Unit() < Probability; }

	/** An index drawn with the given weights, which need not sum to anything in particular. */
	template <int32_t N>
	int32_t Pick(const double (&Weights)[N])
	{
		double Total = 0.0;
		for (const double Weight : Weights)
		{
			Total += Weight;
		}
		double Draw = Unit() * Total;
		for (int32_t Index = 0; Index < N; ++Index)
		{
			if (Draw < Weights[Index])
			{
				return Index;
			}
			Draw -= Weights[Index];
		}
		return N - 1;
	}

private:
	uint64_t State;
};
