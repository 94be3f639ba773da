// The benchmark program's global operator new and delete, which count every heap allocation.

#include "BenchmarkAllocations.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

// Constant-initialized, so that allocations made before main are counted too.
constinit std::atomic<int64> BenchmarkAllocations::AllocationCount{0};
// Sum of the sizes callers asked for. It only grows, because nothing subtracts from it when a
// block is freed.
constinit std::atomic<int64> BenchmarkAllocations::AllocatedBytes{0};
// Usable size of the blocks still held, which rises on allocation and falls on release.
constinit std::atomic<int64> BenchmarkAllocations::LiveBytes{0};

namespace
{
	using namespace BenchmarkAllocations;

	// Passes Block through unchanged, so an allocation can be counted inside a return statement.
	// The counters are independent totals that order no other memory access, so relaxed atomics
	// are enough even when several threads allocate.
	void* CountAllocation(void* Block, std::size_t Size)
	{
		// A failed allocation changes no counter.
		if (Block != nullptr)
		{
			AllocationCount.fetch_add(1, std::memory_order_relaxed);
			AllocatedBytes.fetch_add(int64(Size), std::memory_order_relaxed);
			// Measured with malloc_usable_size instead of Size, because Release has only the
			// pointer and must subtract exactly what was added here.
			LiveBytes.fetch_add(int64(malloc_usable_size(Block)), std::memory_order_relaxed);
		}
		return Block;
	}

	void* Allocate(std::size_t Size) noexcept
	{
		// malloc(0) may return null, which AllocateOrThrow would take for exhausted memory, so a
		// zero-size request asks for one byte. AllocatedBytes still gets the requested 0.
		return CountAllocation(std::malloc(Size != 0 ? Size : 1), Size);
	}

	void* AllocateAligned(std::size_t Size, std::align_val_t Alignment) noexcept
	{
		const std::size_t Align = std::size_t(Alignment);
		// aligned_alloc wants a multiple of the alignment.
		const std::size_t Rounded = (Size + Align - 1) / Align * Align;
		// With Size 100 and Align 64, Rounded is (100 + 63) / 64 * 64 = 128, while 100 is counted
		// as requested. Size 0 rounds to 0, so one whole alignment unit is asked for instead.
		return CountAllocation(std::aligned_alloc(Align, Rounded != 0 ? Rounded : Align), Size);
	}

	// Turns the null of the noexcept allocators into the exception that the plain forms of
	// operator new must throw. The nothrow forms skip it.
	void* AllocateOrThrow(void* Block)
	{
		if (Block == nullptr)
		{
			throw std::bad_alloc();
		}
		return Block;
	}

	// Kept out of line: once inlined into a replaced operator delete, the compiler pairs this free
	// with the library's operator new and warns about a mismatch that cannot happen here.
	[[gnu::noinline]] void Release(void* Block) noexcept
	{
		if (Block != nullptr)
		{
			// Has to come before the free, since the size can be read only while the block is
			// still allocated.
			LiveBytes.fetch_sub(int64(malloc_usable_size(Block)), std::memory_order_relaxed);
			std::free(Block);
		}
	}

}

void* operator new(std::size_t Size) { return AllocateOrThrow(Allocate(Size)); }
void* operator new[](std::size_t Size) { return AllocateOrThrow(Allocate(Size)); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new(std::size_t Size, std::align_val_t Alignment) { return AllocateOrThrow(AllocateAligned(Size, Alignment)); }
void* operator new[](std::size_t Size, std::align_val_t Alignment) { return AllocateOrThrow(AllocateAligned(Size, Alignment)); }
void* operator new(std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept { return AllocateAligned(Size, Alignment); }
void* operator new[](std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept { return AllocateAligned(Size, Alignment); }
// All forms of delete can share Release, because blocks from malloc and from aligned_alloc are
// both given back with std::free. The size and alignment arguments are therefore ignored.
void operator delete(void* Block) noexcept { Release(Block); }
void operator delete[](void* Block) noexcept { Release(Block); }
void operator delete(void* Block, std::size_t) noexcept { Release(Block); }
void operator delete[](void* Block, std::size_t) noexcept { Release(Block); }
void operator delete(void* Block, const std::nothrow_t&) noexcept { Release(Block); }
void operator delete[](void* Block, const std::nothrow_t&) noexcept { Release(Block); }
void operator delete(void* Block, std::align_val_t) noexcept { Release(Block); }
void operator delete[](void* Block, std::align_val_t) noexcept { Release(Block); }
void operator delete(void* Block, std::size_t, std::align_val_t) noexcept { Release(Block); }
void operator delete[](void* Block, std::size_t, std::align_val_t) noexcept { Release(Block); }
void operator delete(void* Block, std::align_val_t, const std::nothrow_t&) noexcept { Release(Block); }
void operator delete[](void* Block, std::align_val_t, const std::nothrow_t&) noexcept { Release(Block); }
