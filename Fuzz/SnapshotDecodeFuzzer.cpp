// libFuzzer target for snapshot packet decoding. Beyond not crashing: a refused packet leaves the
// output untouched, and an accepted one encodes again and decodes to an equal snapshot.

#include "BtSnapshotSamples.h"
#include "Debug/BtDebugSnapshot.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
	[[noreturn]] void Fail(const char* What, const std::string& Detail)
	{
		std::fprintf(stderr, "snapshot decode fuzzer: %s %s\n", What, Detail.c_str());
		// Aborting makes libFuzzer report a crash and keep the input that caused it; a plain
		// return would count as a pass.
		std::abort();
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	// One byte over the limit still goes through, so the decoder's own answer to an oversized
	// packet is exercised too.
	if (Size > size_t(FBtDebugCapture::MaxPacketBytes) + 1)
	{
		return 0;
	}
	// Built once and shared by all inputs. Starting from a sample instead of a default snapshot
	// lets a refused decode that cleared its output show up as a difference.
	static const FBtDebugSnapshot Sentinel = BtSnapshotSamples::MakeScriptsSnapshot();
	FBtDebugSnapshot Decoded = Sentinel;
	if (!FBtDebugCapture::Decode(TArrayView<const uint8>(Data, int32(Size)), Decoded))
	{
		const std::string Changed = BtSnapshotSamples::DescribeDifference(Decoded, Sentinel);
		if (!Changed.empty())
		{
			Fail("a refused packet changed the output:", Changed);
		}
		return 0;
	}
	if (!std::isfinite(Decoded.GameTime))
	{
		Fail("accepted a non-finite game time", "");
	}
	TArray<uint8> Encoded;
	if (!FBtDebugCapture::Encode(Decoded, Encoded))
	{
		Fail("a decoded snapshot does not encode", "");
	}
	// Starts from defaults, not from a copy of Decoded, so a field the second decode fails to fill
	// cannot match by accident.
	FBtDebugSnapshot Again;
	if (!FBtDebugCapture::Decode(TArrayView<const uint8>(Encoded.GetData(), Encoded.Num()), Again))
	{
		Fail("a re-encoded snapshot does not decode", "");
	}
	const std::string Difference = BtSnapshotSamples::DescribeDifference(Again, Decoded);
	if (!Difference.empty())
	{
		Fail("the round trip changed", Difference);
	}
	return 0;
}
