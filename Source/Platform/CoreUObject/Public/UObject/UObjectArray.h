#pragma once

#include "Containers/Array.h"
#include "UObject/Object.h"

#include <memory>

/** One slot of the global object array: 16 bytes, since every live object holds one. */
struct FUObjectItem
{
	UObject* Object = nullptr;
	/** Changes whenever the slot's object is destroyed; weak references compare it. */
	int32 SerialNumber = 0;
	/** AddToRoot calls not yet undone. */
	uint32 RootCount : 31 = 0;
	/** Set while a collection finds the object reachable. */
	uint32 bReachable : 1 = 0;
};
static_assert(sizeof(FUObjectItem) == 16);

/**
 * The global object array. Each live object owns one slot; a slot's serial number changes when
 * its object is destroyed, which is how weak references notice that their object is gone. It is
 * declared here so that resolving a weak reference, which every engine-facing call may do, is
 * inline.
 *
 * Slots live in fixed-size chunks: the table grows a chunk at a time, so it never holds much more
 * room than its objects need and never copies the slots it has.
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

	FUObjectItem& GetItem(int32 Index)
	{
		check(IsSlot(Index));
		return Slot(Index);
	}
	/** The slot at Index, or null when Index is not a slot. */
	const FUObjectItem* FindItem(int32 Index) const { return IsSlot(Index) ? &Slot(Index) : nullptr; }

	int32 CollectGarbage();
	int32 GetNumLive() const { return NumLive; }

	/** Calls Visit(UObject*) for every live object, in slot order; Visit must not create or destroy objects. */
	template <typename TVisit>
	void ForEachObject(TVisit&& Visit) const
	{
		for (int32 Index = 0; Index < NumSlots; ++Index)
		{
			if (UObject* const Object = Slot(Index).Object)
			{
				Visit(Object);
			}
		}
	}

private:
	/** 64 KB of slots per chunk. */
	static constexpr int32 SlotsPerChunkLog2 = 12;
	static constexpr int32 SlotsPerChunk = 1 << SlotsPerChunkLog2;

	bool IsSlot(int32 Index) const { return static_cast<uint32>(Index) < static_cast<uint32>(NumSlots); }
	FUObjectItem& Slot(int32 Index) const { return Chunks.GetData()[Index >> SlotsPerChunkLog2][Index & (SlotsPerChunk - 1)]; }

	TArray<std::unique_ptr<FUObjectItem[]>> Chunks;
	/** Slots handed out so far, free ones included; the chunks hold at least this many. */
	int32 NumSlots = 0;
	TArray<int32> FreeIndices;
	int32 NextSerialNumber = 1;
	int32 NumLive = 0;
};
