// Object storage in blocks: creation order is address order, and a block leaves with its last object.
#include "UObject/ObjectAllocator.h"

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KX_OBJECT_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_OBJECT_POISONING 1
#endif
#endif

#if defined(KX_OBJECT_POISONING)
#include <sanitizer/asan_interface.h>
#endif

namespace
{
	/** Starts every block; the block's objects follow it. */
	struct FBlockHeader
	{
		FBlockHeader* Previous = nullptr;
		FBlockHeader* Next = nullptr;
		int32 LiveObjects = 0;
	};

	constexpr std::size_t HeaderSize = (sizeof(FBlockHeader) + FObjectAllocator::Alignment - 1) & ~(FObjectAllocator::Alignment - 1);
	constexpr std::align_val_t BlockAlignment{FObjectAllocator::BlockSize};

	/**
	 * Plain data, constant-initialized: objects are made by static initializers and destroyed while
	 * statics are torn down, so this state must exist before the first and outlive the last.
	 */
	struct FArena
	{
		/** Every block holding objects, the current one included: a root that leak checkers see. */
		FBlockHeader* Blocks = nullptr;
		FBlockHeader* Current = nullptr;
		char* Next = nullptr;
		char* End = nullptr;
		/** One emptied block kept, so a group made and collected over and over does not churn the heap. */
		FBlockHeader* Spare = nullptr;
		int32 NumBlocks = 0;
	};
	constinit FArena Arena;

	// Under AddressSanitizer the room of destroyed objects and the unused end of a block are
	// poisoned, so a use after collection is still caught although the block stays allocated.
	void Poison([[maybe_unused]] void* Address, [[maybe_unused]] std::size_t Size)
	{
#if defined(KX_OBJECT_POISONING)
		ASAN_POISON_MEMORY_REGION(Address, Size);
#endif
	}

	void Unpoison([[maybe_unused]] void* Address, [[maybe_unused]] std::size_t Size)
	{
#if defined(KX_OBJECT_POISONING)
		ASAN_UNPOISON_MEMORY_REGION(Address, Size);
#endif
	}

	std::size_t RoundUp(std::size_t Size)
	{
		return Size == 0 ? FObjectAllocator::Alignment : (Size + FObjectAllocator::Alignment - 1) & ~(FObjectAllocator::Alignment - 1);
	}

	FBlockHeader* BlockOf(void* Object)
	{
		return reinterpret_cast<FBlockHeader*>(reinterpret_cast<uintptr_t>(Object) & ~uintptr_t(FObjectAllocator::BlockSize - 1));
	}

	char* FirstObject(FBlockHeader* Block)
	{
		return reinterpret_cast<char*>(Block) + HeaderSize;
	}

	void Rewind(FBlockHeader* Block)
	{
		Arena.Next = FirstObject(Block);
		Arena.End = reinterpret_cast<char*>(Block) + FObjectAllocator::BlockSize;
		Poison(Arena.Next, std::size_t(Arena.End - Arena.Next));
	}

	void OpenBlock()
	{
		FBlockHeader* Block = Arena.Spare;
		Arena.Spare = nullptr;
		if (Block == nullptr)
		{
			Block = new (::operator new(FObjectAllocator::BlockSize, BlockAlignment)) FBlockHeader;
			++Arena.NumBlocks;
		}
		Block->Previous = nullptr;
		Block->Next = Arena.Blocks;
		if (Arena.Blocks != nullptr)
		{
			Arena.Blocks->Previous = Block;
		}
		Arena.Blocks = Block;
		Arena.Current = Block;
		Rewind(Block);
	}

	void ReleaseBlock(FBlockHeader* Block)
	{
		(Block->Previous != nullptr ? Block->Previous->Next : Arena.Blocks) = Block->Next;
		if (Block->Next != nullptr)
		{
			Block->Next->Previous = Block->Previous;
		}
		if (Arena.Spare == nullptr)
		{
			Arena.Spare = Block;
			return;
		}
		Unpoison(Block, FObjectAllocator::BlockSize);
		::operator delete(Block, FObjectAllocator::BlockSize, BlockAlignment);
		--Arena.NumBlocks;
	}
}

void* FObjectAllocator::Allocate(std::size_t Size)
{
	const std::size_t Rounded = RoundUp(Size);
	if (Rounded > MaxPackedSize)
	{
		return ::operator new(Size);
	}
	if (std::size_t(Arena.End - Arena.Next) < Rounded)
	{
		OpenBlock();
	}
	void* Object = Arena.Next;
	Arena.Next += Rounded;
	++Arena.Current->LiveObjects;
	Unpoison(Object, Rounded);
	return Object;
}

void FObjectAllocator::Free(void* Object, std::size_t Size) noexcept
{
	if (Object == nullptr)
	{
		return;
	}
	const std::size_t Rounded = RoundUp(Size);
	if (Rounded > MaxPackedSize)
	{
		::operator delete(Object, Size);
		return;
	}
	Poison(Object, Rounded);
	FBlockHeader* Block = BlockOf(Object);
	if (--Block->LiveObjects != 0)
	{
		return;
	}
	if (Block == Arena.Current)
	{
		// Still being filled: it starts over instead of leaving.
		Rewind(Block);
		return;
	}
	ReleaseBlock(Block);
}

int32 FObjectAllocator::GetNumBlocks()
{
	return Arena.NumBlocks;
}

bool FObjectAllocator::IsPacked(const void* Object)
{
	for (FBlockHeader* Block = Arena.Blocks; Block != nullptr; Block = Block->Next)
	{
		if (Block == BlockOf(const_cast<void*>(Object)))
		{
			return true;
		}
	}
	return false;
}
