// The live view's lock-free hand-over: drop-oldest ring with compare-and-swap on the oldest entry.

#include "LiveViewQueue.h"

#include <algorithm>
#include <cstring>

FLiveViewQueue::FLiveViewQueue(uint64_t CapacityBytes)
	: CapacityWords(std::max<uint64_t>(2, (CapacityBytes + 7) / 8)), Words(new std::atomic<uint64_t>[CapacityWords])
{
	for (uint64_t Index = 0; Index < CapacityWords; ++Index)
	{
		Words[Index].store(0, std::memory_order_relaxed);
	}
}

void FLiveViewQueue::MakeRoom(uint64_t HeadPosition, uint64_t Needed)
{
	uint64_t Oldest = Tail.load(std::memory_order_acquire);
	while (HeadPosition + Needed - Oldest > CapacityWords)
	{
		// The producer wrote every length word itself, so it reads them without doubt.
		const uint64_t Skip = EntryWords(At(Oldest).load(std::memory_order_relaxed));
		if (Tail.compare_exchange_weak(Oldest, Oldest + Skip, std::memory_order_acq_rel, std::memory_order_acquire))
		{
			Dropped.fetch_add(1, std::memory_order_relaxed);
			Oldest += Skip;
		}
		// On failure the consumer took the oldest entry, and Oldest holds the new position.
	}
}

bool FLiveViewQueue::Push(std::span<const uint64_t> HeadWords, std::span<const uint8_t> Body)
{
	const uint64_t Bytes = HeadWords.size() * sizeof(uint64_t) + Body.size();
	const uint64_t Needed = EntryWords(Bytes);
	if (Needed > CapacityWords)
	{
		Dropped.fetch_add(1, std::memory_order_relaxed);
		return false;
	}
	const uint64_t Position = Head.load(std::memory_order_relaxed);
	MakeRoom(Position, Needed);
	// A consumer that reads any word written below also sees the drops above, and so fails its swap.
	std::atomic_thread_fence(std::memory_order_release);
	uint64_t Write = Position;
	At(Write++).store(Bytes, std::memory_order_relaxed);
	for (const uint64_t Word : HeadWords)
	{
		At(Write++).store(Word, std::memory_order_relaxed);
	}
	size_t Offset = 0;
	for (; Offset + 8 <= Body.size(); Offset += 8)
	{
		uint64_t Word;
		std::memcpy(&Word, Body.data() + Offset, 8);
		At(Write++).store(Word, std::memory_order_relaxed);
	}
	if (Offset < Body.size())
	{
		uint64_t Word = 0;
		std::memcpy(&Word, Body.data() + Offset, Body.size() - Offset);
		At(Write++).store(Word, std::memory_order_relaxed);
	}
	Head.store(Position + Needed, std::memory_order_release);
	Pushed.fetch_add(1, std::memory_order_relaxed);
	return true;
}

bool FLiveViewQueue::Pop(std::vector<uint8_t>& Out)
{
	for (;;)
	{
		uint64_t Oldest = Tail.load(std::memory_order_acquire);
		const uint64_t Newest = Head.load(std::memory_order_acquire);
		if (Oldest >= Newest)
		{
			return false;
		}
		const uint64_t Bytes = At(Oldest).load(std::memory_order_relaxed);
		const uint64_t Taken = EntryWords(Bytes);
		if (Taken > CapacityWords || Oldest + Taken > Newest)
		{
			// The length was overwritten after a drop: the position has moved on, so look again.
			std::atomic_thread_fence(std::memory_order_acquire);
			continue;
		}
		Out.resize(Bytes);
		uint64_t Read = Oldest + 1;
		size_t Offset = 0;
		for (; Offset + 8 <= Bytes; Offset += 8)
		{
			const uint64_t Word = At(Read++).load(std::memory_order_relaxed);
			std::memcpy(Out.data() + Offset, &Word, 8);
		}
		if (Offset < Bytes)
		{
			const uint64_t Word = At(Read++).load(std::memory_order_relaxed);
			std::memcpy(Out.data() + Offset, &Word, Bytes - Offset);
		}
		// Pairs with the producer's fence: had it dropped this entry before any word was read,
		// the swap below sees the moved position and fails.
		std::atomic_thread_fence(std::memory_order_acquire);
		if (Tail.compare_exchange_strong(Oldest, Oldest + Taken, std::memory_order_release, std::memory_order_relaxed))
		{
			return true;
		}
	}
}
