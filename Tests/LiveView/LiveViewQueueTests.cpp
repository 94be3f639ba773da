// The live view's hand-over: entries come out whole and in order, the oldest go first when it is full, and the producer never waits.

#include "LiveViewQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
	/** An entry whose bytes all derive from its number, so a torn or mixed copy shows. */
	struct FPatternEntry
	{
		explicit FPatternEntry(uint64_t InNumber, size_t BodyBytes) : Number(InNumber), Body(BodyBytes)
		{
			for (size_t Index = 0; Index < BodyBytes; ++Index)
			{
				Body[Index] = uint8_t(Number * 31 + Index);
			}
		}

		bool Push(FLiveViewQueue& Queue) const
		{
			const uint64_t Head[2] = {Number, Body.size()};
			return Queue.Push(Head, Body);
		}

		/** The number of an entry that Pop gave back, or -1 when its bytes are not those pushed. */
		static int64_t Check(const std::vector<uint8_t>& Bytes)
		{
			if (Bytes.size() < 16)
			{
				return -1;
			}
			uint64_t Head[2];
			std::memcpy(Head, Bytes.data(), 16);
			return Bytes == FPatternEntry(Head[0], Head[1]).Bytes() ? int64_t(Head[0]) : -1;
		}

		std::vector<uint8_t> Bytes() const
		{
			std::vector<uint8_t> Out(16 + Body.size());
			const uint64_t Head[2] = {Number, Body.size()};
			std::memcpy(Out.data(), Head, 16);
			std::copy(Body.begin(), Body.end(), Out.begin() + 16);
			return Out;
		}

		uint64_t Number;
		std::vector<uint8_t> Body;
	};

	std::vector<int64_t> PopAll(FLiveViewQueue& Queue)
	{
		std::vector<int64_t> Numbers;
		std::vector<uint8_t> Bytes;
		while (Queue.Pop(Bytes))
		{
			Numbers.push_back(FPatternEntry::Check(Bytes));
		}
		return Numbers;
	}
}

TEST(LiveViewQueue, KeepsTheNewestEntriesThatFitAndCountsTheOthers)
{
	// An entry of B body bytes takes 1 + 2 + ceil(B / 8) words: its length, its two head words, its bytes.
	struct FCase
	{
		const char* Name;
		uint64_t CapacityBytes;
		std::vector<size_t> Bodies;
		std::vector<int64_t> Kept;
		uint64_t Dropped;
	};
	const FCase Cases[] = {
		{"all fit", 1024, {5, 0, 17, 8}, {0, 1, 2, 3}, 0},
		{"exactly full", 5 * 8 * 4, {16, 16, 16, 16}, {0, 1, 2, 3}, 0},
		{"one too many drops the oldest", 5 * 8 * 4, {16, 16, 16, 16, 16}, {1, 2, 3, 4}, 1},
		{"a large entry pushes out several small ones", 12 * 8, {8, 8, 8, 40}, {2, 3}, 2},
		{"an entry larger than the ring is refused alone", 8 * 8, {8, 100, 8}, {0, 2}, 1},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FLiveViewQueue Queue(Case.CapacityBytes);
		for (size_t Index = 0; Index < Case.Bodies.size(); ++Index)
		{
			FPatternEntry(Index, Case.Bodies[Index]).Push(Queue);
		}
		EXPECT_EQ(PopAll(Queue), Case.Kept);
		EXPECT_EQ(Queue.GetDropped(), Case.Dropped);
	}
}

TEST(LiveViewQueue, WrapsAroundItsEndWithEntriesIntact)
{
	FLiveViewQueue Queue(256);
	std::vector<uint8_t> Bytes;
	// Odd sizes put entries across the end of the ring at every alignment.
	for (uint64_t Number = 0; Number < 500; ++Number)
	{
		ASSERT_TRUE(FPatternEntry(Number, Number % 61).Push(Queue));
		ASSERT_TRUE(Queue.Pop(Bytes));
		ASSERT_EQ(FPatternEntry::Check(Bytes), int64_t(Number));
	}
	EXPECT_FALSE(Queue.Pop(Bytes));
	EXPECT_EQ(Queue.GetDropped(), 0u);
}

TEST(LiveViewQueue, WithoutAConsumerEveryPushReturnsAndTheDropsAreCounted)
{
	// The producer never waits for room: a consumer that takes nothing only costs the oldest entries.
	FLiveViewQueue Queue(64 << 10);
	constexpr uint64_t Pushes = 20000;
	for (uint64_t Number = 0; Number < Pushes; ++Number)
	{
		ASSERT_TRUE(FPatternEntry(Number, 1000).Push(Queue));
	}
	const std::vector<int64_t> Kept = PopAll(Queue);
	ASSERT_FALSE(Kept.empty());
	EXPECT_EQ(Kept.back(), int64_t(Pushes - 1));
	EXPECT_EQ(Kept.size() + Queue.GetDropped(), Pushes);
	for (size_t Index = 1; Index < Kept.size(); ++Index)
	{
		ASSERT_EQ(Kept[Index], Kept[Index - 1] + 1);
	}
}

TEST(LiveViewQueue, AConcurrentConsumerGetsWholeEntriesInOrderAndEachEntryIsTakenOrDroppedOnce)
{
	// A small ring and a consumer that pauses now and then, so that drops race with copies.
	FLiveViewQueue Queue(16 << 10);
	constexpr uint64_t Pushes = 200000;
	std::atomic<bool> bDone{false};
	std::vector<int64_t> Taken;
	std::thread Consumer([&] {
		std::vector<uint8_t> Bytes;
		for (uint64_t Round = 0;; ++Round)
		{
			const bool bFinished = bDone.load();
			while (Queue.Pop(Bytes))
			{
				Taken.push_back(FPatternEntry::Check(Bytes));
				if (Round % 7 == 0)
				{
					std::this_thread::yield();
				}
			}
			if (bFinished)
			{
				return;
			}
		}
	});
	for (uint64_t Number = 0; Number < Pushes; ++Number)
	{
		FPatternEntry(Number, (Number * 37) % 3000).Push(Queue);
	}
	bDone.store(true);
	Consumer.join();

	ASSERT_FALSE(Taken.empty());
	EXPECT_EQ(Taken.size() + Queue.GetDropped(), Pushes);
	for (size_t Index = 0; Index < Taken.size(); ++Index)
	{
		ASSERT_GE(Taken[Index], 0) << "entry " << Index << " came out torn";
		if (Index > 0)
		{
			ASSERT_GT(Taken[Index], Taken[Index - 1]);
		}
	}
	EXPECT_EQ(Taken.back(), int64_t(Pushes - 1));
}
