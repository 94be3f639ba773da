#pragma once

// The storage of engine objects: objects created one after another lie next to one another.

#include "CoreTypes.h"

#include <cstddef>

/**
 * Engine objects are carved in creation order from blocks of 64 KB, so an object and the objects
 * made right after it (an instance and its nodes, an actor and its components) share a few cache
 * lines instead of lying wherever the heap had a hole. A block is handed back once every object in
 * it is destroyed; the room of a destroyed object is not reused before that, since reuse would
 * scatter the next group again. Objects larger than MaxPackedSize, and over-aligned ones, take a
 * heap block of their own.
 *
 * Storage only: construction, the object array, collection and weak references do not depend on
 * where an object lies. Used from the game thread only, like object creation itself.
 */
class FObjectAllocator
{
public:
	static constexpr std::size_t BlockSize = std::size_t(64) * 1024;
	static constexpr std::size_t MaxPackedSize = 4096;
	/** Every packed object starts on this boundary. */
	static constexpr std::size_t Alignment = 16;

	static void* Allocate(std::size_t Size);
	/** Size must be the one given to Allocate, as sized delete passes it. */
	static void Free(void* Object, std::size_t Size) noexcept;

	/** Blocks held, the one being filled and a kept empty one included. */
	static int32 GetNumBlocks();
	/** True when Object lies in a block rather than in a heap block of its own. */
	static bool IsPacked(const void* Object);
};
