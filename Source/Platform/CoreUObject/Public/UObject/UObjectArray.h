#pragma once

#include "Containers/Array.h"
#include "Containers/Map.h"
#include "UObject/Object.h"

#include <memory>

/**
 * The global object array. Each live object owns one slot; a slot's serial number changes when
 * its object is destroyed, which is how weak references notice that their object is gone. It is
 * declared here so that resolving a weak reference, which every engine-facing call may do, is
 * inline.
 *
 * Slots live in fixed-size chunks: the table grows a chunk at a time, so it never holds much more
 * room than its objects need and never copies the slots it has. Every live object holds a slot, so
 * a slot is 12 bytes: the object and its serial number, in two arrays of the chunk, and a bit
 * that says whether it is rooted. The roots nested beyond the first are counted apart, since few
 * objects are rooted more than once, and a collection keeps its marks in an array of its own.
 */
class FUObjectArray
{
public:
	static FUObjectArray& Get()
	{
		// Made on first use, since static initialisers create objects, and never destroyed, since
		// objects may still be released while statics are torn down.
		static FUObjectArray* const Instance = new FUObjectArray;
		return *Instance;
	}

	int32 Allocate(UObject* Object);
	void Free(int32 Index);

	/**
	 * The object of a weak reference: the one in slot Index while the slot's serial number is
	 * SerialNumber; null when the slot holds another object or none, when Index is not a slot, and
	 * when the object is marked as garbage.
	 */
	UObject* Resolve(int32 Index, int32 SerialNumber) const
	{
		// An explicitly null reference (index -1) finds no slot either.
		if (!IsSlot(Index))
		{
			return nullptr;
		}
		const FChunk& Chunk = ChunkOf(Index);
		const int32 Offset = Index & (SlotsPerChunk - 1);
		UObject* const Object = Chunk.Objects[Offset];
		if (Chunk.SerialNumbers[Offset] != SerialNumber || Object == nullptr || Object->IsGarbage())
		{
			return nullptr;
		}
		return Object;
	}
	/** The serial number of the object in slot Index, which must be a slot. */
	int32 GetSerialNumber(int32 Index) const
	{
		check(IsSlot(Index));
		return ChunkOf(Index).SerialNumbers[Index & (SlotsPerChunk - 1)];
	}

	// Roots: AddToRoot calls not yet undone, per slot.
	void AddRoot(int32 Index);
	void RemoveRoot(int32 Index);
	bool IsRooted(int32 Index) const
	{
		check(IsSlot(Index));
		const int32 Offset = Index & (SlotsPerChunk - 1);
		return (ChunkOf(Index).RootedBits[Offset / 64] & (uint64(1) << (Offset % 64))) != 0;
	}

	int32 CollectGarbage();
	int32 GetNumLive() const { return NumLive; }

	/** Calls Visit(UObject*) for every live object, in slot order; Visit must not create or destroy objects. */
	template <typename TVisit>
	void ForEachObject(TVisit&& Visit) const
	{
		for (int32 Index = 0; Index < NumSlots; ++Index)
		{
			if (UObject* const Object = ObjectAt(Index))
			{
				Visit(Object);
			}
		}
	}

private:
	/** About 48 KB of slots per chunk. */
	static constexpr int32 SlotsPerChunkLog2 = 12;
	static constexpr int32 SlotsPerChunk = 1 << SlotsPerChunkLog2;

	struct FChunk
	{
		/** Null in a free slot. */
		UObject* Objects[SlotsPerChunk] = {};
		/** Changes whenever the slot's object is destroyed; weak references compare it. */
		int32 SerialNumbers[SlotsPerChunk] = {};
		/** One bit per slot: its object is rooted at least once. */
		uint64 RootedBits[SlotsPerChunk / 64] = {};
	};

	bool IsSlot(int32 Index) const { return static_cast<uint32>(Index) < static_cast<uint32>(NumSlots); }
	FChunk& ChunkOf(int32 Index) const { return *Chunks.GetData()[Index >> SlotsPerChunkLog2]; }
	UObject*& ObjectAt(int32 Index) const { return ChunkOf(Index).Objects[Index & (SlotsPerChunk - 1)]; }

	TArray<std::unique_ptr<FChunk>> Chunks;
	/** Slots handed out so far, free ones included; the chunks hold at least this many. */
	int32 NumSlots = 0;
	/** AddToRoot calls not yet undone beyond the first, for the slots that have any. */
	TMap<int32, int32> NestedRootCounts;
	TArray<int32> FreeIndices;
	int32 NextSerialNumber = 1;
	int32 NumLive = 0;
};
