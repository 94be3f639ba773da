#pragma once

// The storage behind TMap and TSet: elements live in one contiguous array in the order
// they were first added, and an open-addressing index (linear probing, at most half full)
// maps key hashes to positions in that array. Lookups hash the key once; memory is only
// allocated when the table grows. Removal keeps the order of the remaining elements and
// rebuilds the index, so it costs O(Num).

#include "CoreTypes.h"
#include "Templates/TypeHash.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

namespace KXCore::Private
{
	// KeyFuncs::GetKey(const ElementType&) returns the element's key.
	template <class ElementType, class KeyType, class KeyFuncs>
	class TOrderedHashTable
	{
	public:
		std::vector<ElementType> Elements;

		int32 Num() const { return static_cast<int32>(Elements.size()); }

		int32 FindIndex(const KeyType& Key) const
		{
			if (Elements.empty())
			{
				return INDEX_NONE;
			}
			const uint32 Mask = static_cast<uint32>(Buckets.size()) - 1;
			for (uint32 Bucket = BucketOf(GetTypeHash(Key));; Bucket = (Bucket + 1) & Mask)
			{
				const int32 Index = Buckets[Bucket];
				if (Index == INDEX_NONE || KeyFuncs::GetKey(Elements[static_cast<size_t>(Index)]) == Key)
				{
					return Index;
				}
			}
		}

		// Returns the index of the element with Key, adding MakeElement() when there is none.
		// MakeElement runs before the array grows, so it may read data held in the table.
		template <class MakeElementType>
		std::pair<int32, bool> FindOrAdd(const KeyType& Key, MakeElementType&& MakeElement)
		{
			if (Buckets.size() < (Elements.size() + 1) * 2)
			{
				Rehash(BucketCountFor(Elements.size() + 1));
			}
			const uint32 Mask = static_cast<uint32>(Buckets.size()) - 1;
			uint32 Bucket = BucketOf(GetTypeHash(Key));
			for (;; Bucket = (Bucket + 1) & Mask)
			{
				const int32 Index = Buckets[Bucket];
				if (Index == INDEX_NONE)
				{
					break;
				}
				if (KeyFuncs::GetKey(Elements[static_cast<size_t>(Index)]) == Key)
				{
					return {Index, false};
				}
			}
			Elements.push_back(MakeElement());
			Buckets[Bucket] = Num() - 1;
			return {Num() - 1, true};
		}

		void RemoveAt(int32 Index)
		{
			Elements.erase(Elements.begin() + Index);
			Rehash(Buckets.size());
		}

		template <class PredicateType>
		int32 RemoveAll(const PredicateType& Predicate)
		{
			const size_t Before = Elements.size();
			std::erase_if(Elements, Predicate);
			const int32 Removed = static_cast<int32>(Before - Elements.size());
			if (Removed > 0)
			{
				Rehash(Buckets.size());
			}
			return Removed;
		}

		void Reset()
		{
			Elements.clear();
			std::fill(Buckets.begin(), Buckets.end(), INDEX_NONE);
		}

		void Empty()
		{
			std::vector<ElementType>().swap(Elements);
			std::vector<int32>().swap(Buckets);
			Shift = 32;
		}

		void Reserve(int32 Count)
		{
			if (Count > 0 && static_cast<size_t>(Count) > Elements.capacity())
			{
				Elements.reserve(static_cast<size_t>(Count));
				if (Buckets.size() < static_cast<size_t>(Count) * 2)
				{
					Rehash(BucketCountFor(static_cast<size_t>(Count)));
				}
			}
		}

	private:
		std::vector<int32> Buckets; // element index, or INDEX_NONE; size is a power of two
		uint32 Shift = 32;          // 32 - log2(Buckets.size())

		// Fibonacci hashing spreads keys whose hashes differ only in high or low bits.
		uint32 BucketOf(uint32 Hash) const { return Shift >= 32 ? 0 : (Hash * 0x9E3779B9u) >> Shift; }

		static size_t BucketCountFor(size_t Count)
		{
			size_t Size = 8;
			while (Size < Count * 2)
			{
				Size *= 2;
			}
			return Size;
		}

		void Rehash(size_t BucketCount)
		{
			if (BucketCount == 0)
			{
				return;
			}
			Buckets.assign(BucketCount, INDEX_NONE);
			Shift = 32 - static_cast<uint32>(std::countr_zero(BucketCount));
			const uint32 Mask = static_cast<uint32>(BucketCount) - 1;
			for (int32 Index = 0; Index < Num(); ++Index)
			{
				uint32 Bucket = BucketOf(GetTypeHash(KeyFuncs::GetKey(Elements[static_cast<size_t>(Index)])));
				while (Buckets[Bucket] != INDEX_NONE)
				{
					Bucket = (Bucket + 1) & Mask;
				}
				Buckets[Bucket] = Index;
			}
		}
	};
}
