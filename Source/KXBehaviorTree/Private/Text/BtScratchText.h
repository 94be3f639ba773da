// Scratch texts borrowed from the game thread's pool; buffers are returned in stack order and keep their capacity.
#pragma once

#include "CoreMinimal.h"

#include <memory>

/**
 * A text buffer borrowed for the length of one call from the game thread's scratch pool, for texts
 * that are built, used and forgotten within that call: trace details (guard names, waiting
 * siblings, event tags) and the texts of a provider access. No node or instance carries buffers
 * of its own for them; the pool keeps its buffers and their capacity, so building such a text does
 * not allocate in steady state.
 *
 * Buffers are handed out and returned in stack order. A call that borrows while an outer one still
 * holds its buffer (a provider read inside another read's Evaluate, an event delivered to a node
 * whose OnEvent ticks another instance) gets a buffer of its own. Game thread only: take one only
 * after the game-thread check of the entry point.
 *
 *   const FBtScratchText Detail;
 *   GuardClass->GetFName().ToString(*Detail);
 */
class FBtScratchText
{
public:
	FBtScratchText() : Text(Borrow()) {}
	~FBtScratchText() { --GetPool().NumBorrowed; }

	FBtScratchText(const FBtScratchText&) = delete;
	FBtScratchText& operator=(const FBtScratchText&) = delete;

	/** The borrowed buffer; empty when borrowed. */
	FString& operator*() const { return Text; }
	FString* operator->() const { return &Text; }

private:
	struct FPool
	{
		/** Held by pointer, so that a buffer stays where it is when the list grows for a deeper borrow. */
		TArray<std::unique_ptr<FString>> Buffers;
		int32 NumBorrowed = 0;
	};

	static FPool& GetPool()
	{
		// Never destroyed: nothing may find it gone while statics are torn down.
		static FPool* const Pool = new FPool;
		return *Pool;
	}

	static FString& Borrow()
	{
		FPool& Pool = GetPool();
		if (Pool.NumBorrowed == Pool.Buffers.Num())
		{
			Pool.Buffers.Add(std::make_unique<FString>());
		}
		FString& Buffer = *Pool.Buffers[Pool.NumBorrowed++];
		Buffer.Reset();
		return Buffer;
	}

	FString& Text;
};
