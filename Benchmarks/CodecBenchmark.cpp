// Snapshot packet throughput: Encode and Decode of the snapshot a 341-occurrence tree (a complete
// 4-ary tree of Sequences four levels deep with four leaves under each lowest one) captures after
// many ticks, in bytes of packet per second.

#include "BtSnapshotSamples.h"
#include "Debug/BtDebugSnapshot.h"

#include <benchmark/benchmark.h>

namespace
{
	const FBtDebugSnapshot& GetSequenceTreeSnapshot()
	{
		static const FBtDebugSnapshot Snapshot = BtSnapshotSamples::MakeSequenceTreeSnapshot();
		return Snapshot;
	}

	void SnapshotEncode(benchmark::State& State)
	{
		const FBtDebugSnapshot& Snapshot = GetSequenceTreeSnapshot();
		// Reused like the stream's packet buffer, so steady-state encoding only writes.
		TArray<uint8> Packet;
		if (!FBtDebugCapture::Encode(Snapshot, Packet))
		{
			State.SkipWithError("the sample does not encode");
			return;
		}
		for (auto _ : State)
		{
			FBtDebugCapture::Encode(Snapshot, Packet);
			benchmark::DoNotOptimize(Packet.GetData());
		}
		State.SetBytesProcessed(State.iterations() * Packet.Num());
		State.counters["packet_bytes"] = double(Packet.Num());
		State.counters["nodes"] = double(Snapshot.Nodes.Num());
	}
	BENCHMARK(SnapshotEncode);

	void SnapshotDecode(benchmark::State& State)
	{
		TArray<uint8> Packet;
		if (!FBtDebugCapture::Encode(GetSequenceTreeSnapshot(), Packet))
		{
			State.SkipWithError("the sample does not encode");
			return;
		}
		const TArrayView<const uint8> Bytes(Packet.GetData(), Packet.Num());
		FBtDebugSnapshot Decoded;
		for (auto _ : State)
		{
			if (!FBtDebugCapture::Decode(Bytes, Decoded))
			{
				State.SkipWithError("the packet does not decode");
				return;
			}
			benchmark::DoNotOptimize(Decoded.Nodes.GetData());
		}
		State.SetBytesProcessed(State.iterations() * Packet.Num());
		State.counters["packet_bytes"] = double(Packet.Num());
	}
	BENCHMARK(SnapshotDecode);
}
