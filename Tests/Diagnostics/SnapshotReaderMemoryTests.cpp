// What the snapshot reader allocates for packets, counted by this test binary's global operator new.

#include "BtDiagnosticsTestSupport.h"
#include "BtSnapshotReaderTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
	// Constant-initialized: operator new runs before main too.
	constinit std::atomic<bool> bCountingAllocations{false};
	constinit std::atomic<int64> CountedBytes{0};

	void* Allocate(std::size_t Size) noexcept
	{
		if (bCountingAllocations.load(std::memory_order_relaxed))
		{
			CountedBytes.fetch_add(int64(Size), std::memory_order_relaxed);
		}
		return std::malloc(Size != 0 ? Size : 1);
	}
	void* AllocateOrThrow(std::size_t Size)
	{
		if (void* Block = Allocate(Size))
		{
			return Block;
		}
		throw std::bad_alloc();
	}
	// Kept out of line: inlined into a replaced operator delete, the compiler pairs this free with
	// the library's operator new and warns about a mismatch that cannot happen here.
	[[gnu::noinline]] void Release(void* Block) noexcept { std::free(Block); }

	/** Bytes requested from operator new while it lives. */
	struct FAllocationCounter
	{
		FAllocationCounter()
		{
			CountedBytes = 0;
			bCountingAllocations = true;
		}
		~FAllocationCounter() { bCountingAllocations = false; }
		int64 Bytes() const { return CountedBytes.load(); }
	};
}

void* operator new(std::size_t Size) { return AllocateOrThrow(Size); }
void* operator new[](std::size_t Size) { return AllocateOrThrow(Size); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void operator delete(void* Block) noexcept { Release(Block); }
void operator delete[](void* Block) noexcept { Release(Block); }
void operator delete(void* Block, std::size_t) noexcept { Release(Block); }
void operator delete[](void* Block, std::size_t) noexcept { Release(Block); }
void operator delete(void* Block, const std::nothrow_t&) noexcept { Release(Block); }
void operator delete[](void* Block, const std::nothrow_t&) noexcept { Release(Block); }

TEST(SnapshotReaderMemory, ChunksAnnouncingLargePacketsCostOnlyTheBytesTheyCarry)
{
	// Each chunk starts a new packet that announces the largest size and never sends the rest;
	// the reader must allocate nothing for the announced bytes.
	struct FCase
	{
		const char* Name;
		int32 ChunkSize;
		/** Where in the announced packet the chunk sits. */
		bool bAtTheEnd;
	};
	const FCase Cases[] = {
		{"one-byte chunks at the start", 1, false},
		{"one-byte chunks at the end", 1, true},
		{"1000-byte chunks at the start", 1000, false},
		{"full chunks at the end", FBtDebugCapture::ChunkBytes, true},
	};
	static uint8 Data[FBtDebugCapture::ChunkBytes] = {};
	constexpr int32 Chunks = 20000;
	constexpr uint32 Announced = uint32(FBtDebugCapture::MaxPacketBytes);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBtSnapshotReader Reader(nullptr);
		int64 ReadBytes = 0;
		int64 MostPendingBytes = 0;
		/** The most the reader had allocated beyond the bytes it had read, after any chunk. */
		int64 MostAllocatedBeyondRead = 0;
		{
			const FAllocationCounter Counter;
			for (int32 Index = 0; Index < Chunks; ++Index)
			{
				FBtSnapshotChunk Chunk;
				Chunk.Info = {uint64(1000 + Index), 5, 6, uint64(Index + 1), Announced};
				Chunk.Offset = Case.bAtTheEnd ? Announced - uint32(Case.ChunkSize) : 0;
				Chunk.Data = TArrayView<const uint8>(Data, Case.ChunkSize);
				Reader.AddChunk(Chunk);
				ReadBytes += Case.ChunkSize;
				MostPendingBytes = std::max(MostPendingBytes, Reader.GetPendingBytes());
				MostAllocatedBeyondRead = std::max(MostAllocatedBeyondRead, Counter.Bytes() - ReadBytes);
			}
		}
		EXPECT_LE(MostAllocatedBeyondRead, FBtDebugCapture::ChunkBytes);
		EXPECT_LE(MostPendingBytes, int64(FBtSnapshotReader::MaxPendingPackets) * Case.ChunkSize);
		EXPECT_EQ(Reader.GetIncompletePackets(), Chunks - FBtSnapshotReader::MaxPendingPackets) << "evicted while the stream goes on";
		Reader.Finish();
		EXPECT_EQ(FReaderCounts::Of(Reader), (FReaderCounts{0, 0, Chunks, 0}));
	}
}

TEST(SnapshotReaderMemory, ThePendingBytesBoundEvictsTheOldestPacketAsIncomplete)
{
	// Nine packets of a million bytes, each one chunk short: eight fit the bound, the ninth
	// pushes the first out. The missing chunks then complete every packet still held.
	TArray<uint8> Bytes;
	ASSERT_TRUE(FBtDebugCapture::Encode(MakeSnapshotOfPacketSize(1000000), Bytes));
	const int32 ChunksPerPacket = (Bytes.Num() + FBtDebugCapture::ChunkBytes - 1) / FBtDebugCapture::ChunkBytes;
	const int32 HeldPackets = FBtSnapshotReader::MaxPendingBytes / Bytes.Num();
	ASSERT_LT(HeldPackets, FBtSnapshotReader::MaxPendingPackets) << "the byte bound, not the packet bound, must act";

	TArray<uint64> Incomplete;
	FBtSnapshotReader Reader(nullptr, [&Incomplete](const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem) {
		EXPECT_EQ(Problem, EBtSnapshotReadProblem::Incomplete);
		Incomplete.Add(Info.Packet);
	});
	const uint64 Packets = uint64(HeldPackets) + 1;
	for (uint64 Packet = 1; Packet <= Packets; ++Packet)
	{
		for (int32 Index = 0; Index + 1 < ChunksPerPacket; ++Index)
		{
			Reader.AddChunk(MakeSenderChunk(Bytes, Packet, Index));
			ASSERT_LE(Reader.GetPendingBytes(), FBtSnapshotReader::MaxPendingBytes);
		}
	}
	EXPECT_EQ(Incomplete, TArray<uint64>{1});
	EXPECT_EQ(Reader.GetPendingPackets(), HeldPackets);
	for (uint64 Packet = 2; Packet <= Packets; ++Packet)
	{
		Reader.AddChunk(MakeSenderChunk(Bytes, Packet, ChunksPerPacket - 1));
	}
	EXPECT_EQ(FReaderCounts::Of(Reader), (FReaderCounts{HeldPackets, 0, 1, 0}));
	EXPECT_EQ(Reader.GetPendingBytes(), 0);
}
