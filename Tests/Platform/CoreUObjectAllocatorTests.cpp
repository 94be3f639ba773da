// Tests of where engine objects are stored: together in creation order, blocks freed with their last object.
#include "CoreUObject.h"
#include "UObject/ObjectAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
	/** A node-sized object. */
	class UTestSmallThing : public UObject
	{
		DECLARE_CLASS(UTestSmallThing, UObject, CLASS_None)

	public:
		UTestSmallThing() = default;
		int64 Value = 0;
	};

	/** Sixty-odd of these fill a block. */
	class UTestKilobyteThing : public UObject
	{
		DECLARE_CLASS(UTestKilobyteThing, UObject, CLASS_None)

	public:
		UTestKilobyteThing() = default;
		uint8 Payload[1000] = {};
	};

	class UTestLargeThing : public UObject
	{
		DECLARE_CLASS(UTestLargeThing, UObject, CLASS_None)

	public:
		UTestLargeThing() = default;
		uint8 Payload[FObjectAllocator::MaxPackedSize] = {};
	};

	class alignas(64) UTestAlignedThing : public UObject
	{
		DECLARE_CLASS(UTestAlignedThing, UObject, CLASS_None)

	public:
		UTestAlignedThing() = default;
		int32 Value = 0;
	};

	uintptr_t AddressOf(const UObject* Object)
	{
		return reinterpret_cast<uintptr_t>(Object);
	}

	uintptr_t BlockOf(const UObject* Object)
	{
		return AddressOf(Object) & ~uintptr_t(FObjectAllocator::BlockSize - 1);
	}
}

TEST(CoreUObjectAllocator, ObjectsMadeOneAfterAnotherLieSideBySide)
{
	constexpr int32 Count = 8;
	constexpr uintptr_t Stride = (sizeof(UTestSmallThing) + FObjectAllocator::Alignment - 1) & ~uintptr_t(FObjectAllocator::Alignment - 1);
	UTestSmallThing* Things[Count];
	for (UTestSmallThing*& Thing : Things)
	{
		Thing = NewObject<UTestSmallThing>();
		EXPECT_TRUE(FObjectAllocator::IsPacked(Thing));
		EXPECT_EQ(AddressOf(Thing) % FObjectAllocator::Alignment, 0u);
	}
	// Only where a block filled up may the next object start a new one.
	int32 BlockChanges = 0;
	for (int32 Index = 1; Index < Count; ++Index)
	{
		if (BlockOf(Things[Index]) != BlockOf(Things[Index - 1]))
		{
			++BlockChanges;
			continue;
		}
		EXPECT_EQ(AddressOf(Things[Index]), AddressOf(Things[Index - 1]) + Stride) << "object " << Index;
	}
	EXPECT_LE(BlockChanges, 1);
	CollectGarbage();
}

TEST(CoreUObjectAllocator, BlocksLeaveWithTheirLastObjectAndSurvivorsKeepTheirs)
{
	CollectGarbage();
	const int32 BlocksBefore = FObjectAllocator::GetNumBlocks();
	// About five blocks' worth, one object of them rooted.
	constexpr int32 Count = 320;
	TArray<TWeakObjectPtr<UTestKilobyteThing>> Weak;
	UTestKilobyteThing* Survivor = nullptr;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		UTestKilobyteThing* Thing = NewObject<UTestKilobyteThing>();
		Thing->Payload[0] = uint8(Index);
		Thing->Payload[999] = uint8(Index);
		Weak.Add(Thing);
		if (Index == Count / 2)
		{
			Survivor = Thing;
			Survivor->AddToRoot();
		}
	}
	EXPECT_GE(FObjectAllocator::GetNumBlocks(), BlocksBefore + 4);

	EXPECT_GE(CollectGarbage(), Count - 1);
	// Left: the blocks held before (one emptied one may be kept spare), the block being filled and
	// the survivor's.
	EXPECT_LE(FObjectAllocator::GetNumBlocks(), BlocksBefore + 3);
	for (int32 Index = 0; Index < Count; ++Index)
	{
		EXPECT_EQ(Weak[Index].IsValid(), Index == Count / 2) << "object " << Index;
	}
	// Its neighbours were destroyed around it; its own bytes are untouched.
	EXPECT_EQ(Survivor->Payload[0], uint8(Count / 2));
	EXPECT_EQ(Survivor->Payload[999], uint8(Count / 2));
	EXPECT_TRUE(FObjectAllocator::IsPacked(Survivor));

	Survivor->RemoveFromRoot();
	CollectGarbage();
	EXPECT_FALSE(Weak[Count / 2].IsValid());
	EXPECT_LE(FObjectAllocator::GetNumBlocks(), BlocksBefore + 2);
}

TEST(CoreUObjectAllocator, LargeAndOverAlignedObjectsTakeHeapBlocksOfTheirOwn)
{
	UTestLargeThing* Large = NewObject<UTestLargeThing>();
	UTestAlignedThing* Aligned = NewObject<UTestAlignedThing>();
	UTestSmallThing* Small = NewObject<UTestSmallThing>();
	EXPECT_FALSE(FObjectAllocator::IsPacked(Large));
	EXPECT_FALSE(FObjectAllocator::IsPacked(Aligned));
	EXPECT_EQ(AddressOf(Aligned) % 64, 0u);
	EXPECT_TRUE(FObjectAllocator::IsPacked(Small));
	Large->Payload[FObjectAllocator::MaxPackedSize - 1] = 7;
	Aligned->Value = 7;

	const TWeakObjectPtr<UTestLargeThing> WeakLarge(Large);
	const TWeakObjectPtr<UTestAlignedThing> WeakAligned(Aligned);
	CollectGarbage();
	EXPECT_FALSE(WeakLarge.IsValid());
	EXPECT_FALSE(WeakAligned.IsValid());
}
