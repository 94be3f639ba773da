#pragma once

// TArray: the engine's dynamic array, a thin wrapper over std::vector with int32 indices.
// Memory is only allocated when the array grows; Reset() keeps the capacity.

#include "CoreTypes.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
class TArray
{
	// std::vector<bool> packs bits and hands out proxies instead of references.
	static_assert(!std::is_same_v<T, bool>, "TArray<bool> is not supported: use TArray<uint8>.");

public:
	using ElementType = T;
	using iterator = typename std::vector<T>::iterator;
	using const_iterator = typename std::vector<T>::const_iterator;

	TArray() = default;
	TArray(std::initializer_list<T> Init) : Items(Init) {}
	TArray(const T* Data, int32 Count) { Append(Data, Count); }
	TArray(const TArray&) = default;
	TArray(TArray&&) noexcept = default;
	TArray& operator=(const TArray&) = default;
	TArray& operator=(TArray&&) noexcept = default;
	TArray& operator=(std::initializer_list<T> Init)
	{
		Items.assign(Init);
		return *this;
	}

	int32 Num() const { return static_cast<int32>(Items.size()); }
	int32 Max() const { return static_cast<int32>(Items.capacity()); }
	bool IsEmpty() const { return Items.empty(); }
	// One unsigned comparison: a negative index converts to a value above any size.
	bool IsValidIndex(int32 Index) const { return static_cast<size_t>(static_cast<uint32>(Index)) < Items.size(); }

	T* GetData() { return Items.data(); }
	const T* GetData() const { return Items.data(); }

	T& operator[](int32 Index)
	{
		check(IsValidIndex(Index));
		return Items[static_cast<size_t>(Index)];
	}
	const T& operator[](int32 Index) const
	{
		check(IsValidIndex(Index));
		return Items[static_cast<size_t>(Index)];
	}

	T& Last(int32 IndexFromTheEnd = 0) { return (*this)[Num() - 1 - IndexFromTheEnd]; }
	const T& Last(int32 IndexFromTheEnd = 0) const { return (*this)[Num() - 1 - IndexFromTheEnd]; }
	T& Top() { return Last(); }
	const T& Top() const { return Last(); }

	int32 Add(const T& Item)
	{
		Items.push_back(Item);
		return Num() - 1;
	}
	int32 Add(T&& Item)
	{
		Items.push_back(std::move(Item));
		return Num() - 1;
	}
	T& Add_GetRef(const T& Item) { return Items.emplace_back(Item); }
	T& Add_GetRef(T&& Item) { return Items.emplace_back(std::move(Item)); }

	template <class... ArgTypes>
	int32 Emplace(ArgTypes&&... Args)
	{
		Items.emplace_back(std::forward<ArgTypes>(Args)...);
		return Num() - 1;
	}
	template <class... ArgTypes>
	T& Emplace_GetRef(ArgTypes&&... Args)
	{
		return Items.emplace_back(std::forward<ArgTypes>(Args)...);
	}

	int32 AddDefaulted()
	{
		Items.emplace_back();
		return Num() - 1;
	}
	T& AddDefaulted_GetRef() { return Items.emplace_back(); }

	// Adds the item unless an equal one is present; returns the index of either.
	int32 AddUnique(const T& Item)
	{
		const int32 Existing = Find(Item);
		return Existing != INDEX_NONE ? Existing : Add(Item);
	}

	void Append(const TArray& Other) { Append(Other.GetData(), Other.Num()); }
	void Append(TArray&& Other)
	{
		if (&Other == this)
		{
			Append(GetData(), Num());
			return;
		}
		Items.insert(Items.end(), std::make_move_iterator(Other.Items.begin()), std::make_move_iterator(Other.Items.end()));
		Other.Items.clear();
	}
	void Append(std::initializer_list<T> Init) { Items.insert(Items.end(), Init); }
	void Append(const T* Data, int32 Count)
	{
		check(Count >= 0);
		if (Count == 0)
		{
			return;
		}
		if (IsOwnStorage(Data))
		{
			// Items that live in this array: reserve first, then copy by index, since
			// std::vector::insert does not allow a range taken from the vector itself.
			const size_t First = static_cast<size_t>(Data - Items.data());
			Items.reserve(Items.size() + static_cast<size_t>(Count));
			for (size_t Index = First; Index < First + static_cast<size_t>(Count); ++Index)
			{
				Items.push_back(Items[Index]);
			}
			return;
		}
		Items.insert(Items.end(), Data, Data + Count);
	}

	int32 Insert(const T& Item, int32 Index)
	{
		check(Index >= 0 && Index <= Num());
		Items.insert(Items.begin() + Index, Item);
		return Index;
	}
	int32 Insert(T&& Item, int32 Index)
	{
		check(Index >= 0 && Index <= Num());
		Items.insert(Items.begin() + Index, std::move(Item));
		return Index;
	}

	// Removes Count items starting at Index, keeping the order of the rest.
	void RemoveAt(int32 Index, int32 Count = 1)
	{
		check(Count >= 0 && Index >= 0 && Index + Count <= Num());
		Items.erase(Items.begin() + Index, Items.begin() + Index + Count);
	}

	// Removes the item by moving the last one into its place (does not keep order).
	void RemoveAtSwap(int32 Index)
	{
		check(IsValidIndex(Index));
		if (Index != Num() - 1)
		{
			Items[static_cast<size_t>(Index)] = std::move(Items.back());
		}
		Items.pop_back();
	}

	// Removes every item equal to Item; returns how many were removed. Item may be one
	// of this array's own items.
	int32 Remove(const T& Item)
	{
		if constexpr (std::is_copy_constructible_v<T>)
		{
			if (IsOwnStorage(&Item))
			{
				// Removal moves items around, which would change the value compared against.
				const T Copy(Item);
				return RemoveAll([&Copy](const T& Element) { return Element == Copy; });
			}
		}
		return RemoveAll([&Item](const T& Element) { return Element == Item; });
	}

	// Removes the first item equal to Item; returns 1 if one was removed, else 0.
	int32 RemoveSingle(const T& Item)
	{
		const int32 Index = Find(Item);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		RemoveAt(Index);
		return 1;
	}

	template <class PredicateType>
	int32 RemoveAll(const PredicateType& Predicate)
	{
		const auto NewEnd = std::remove_if(Items.begin(), Items.end(), Predicate);
		const int32 Removed = static_cast<int32>(Items.end() - NewEnd);
		Items.erase(NewEnd, Items.end());
		return Removed;
	}

	T Pop()
	{
		check(!IsEmpty());
		T Result = std::move(Items.back());
		Items.pop_back();
		return Result;
	}

	int32 Find(const T& Item) const
	{
		return IndexOfByPredicate([&Item](const T& Element) { return Element == Item; });
	}
	bool Contains(const T& Item) const { return Find(Item) != INDEX_NONE; }

	template <class PredicateType>
	int32 IndexOfByPredicate(const PredicateType& Predicate) const
	{
		for (int32 Index = 0; Index < Num(); ++Index)
		{
			if (Predicate(Items[static_cast<size_t>(Index)]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}
	template <class PredicateType>
	T* FindByPredicate(const PredicateType& Predicate)
	{
		const int32 Index = IndexOfByPredicate(Predicate);
		return Index == INDEX_NONE ? nullptr : &Items[static_cast<size_t>(Index)];
	}
	template <class PredicateType>
	const T* FindByPredicate(const PredicateType& Predicate) const
	{
		const int32 Index = IndexOfByPredicate(Predicate);
		return Index == INDEX_NONE ? nullptr : &Items[static_cast<size_t>(Index)];
	}
	template <class PredicateType>
	bool ContainsByPredicate(const PredicateType& Predicate) const
	{
		return IndexOfByPredicate(Predicate) != INDEX_NONE;
	}

	// A new array of the items that satisfy the predicate, in order.
	template <class PredicateType>
	TArray FilterByPredicate(const PredicateType& Predicate) const
	{
		TArray Result;
		for (const ElementType& Item : Items)
		{
			if (Predicate(Item))
			{
				Result.Add(Item);
			}
		}
		return Result;
	}

	// Removes every item and keeps the memory for reuse.
	void Reset() { Items.clear(); }
	// Removes every item and releases the memory (or keeps room for Slack items).
	void Empty(int32 Slack = 0)
	{
		std::vector<T>().swap(Items);
		Reserve(Slack);
	}
	void Reserve(int32 Count)
	{
		if (Count > 0)
		{
			Items.reserve(static_cast<size_t>(Count));
		}
	}
	void Shrink() { Items.shrink_to_fit(); }

	// Grows with default-constructed items or shrinks from the end.
	void SetNum(int32 NewNum)
	{
		check(NewNum >= 0);
		Items.resize(static_cast<size_t>(NewNum));
	}
	// Resizes to Count copies of Value.
	void Init(const T& Value, int32 Count)
	{
		check(Count >= 0);
		Items.assign(static_cast<size_t>(Count), Value);
	}

	void Sort() { std::sort(Items.begin(), Items.end()); }
	template <class PredicateType>
	void Sort(const PredicateType& Predicate)
	{
		std::sort(Items.begin(), Items.end(), Predicate);
	}
	void StableSort() { std::stable_sort(Items.begin(), Items.end()); }
	template <class PredicateType>
	void StableSort(const PredicateType& Predicate)
	{
		std::stable_sort(Items.begin(), Items.end(), Predicate);
	}

	void Swap(int32 A, int32 B)
	{
		check(IsValidIndex(A) && IsValidIndex(B));
		std::swap(Items[static_cast<size_t>(A)], Items[static_cast<size_t>(B)]);
	}

	iterator begin() { return Items.begin(); }
	iterator end() { return Items.end(); }
	const_iterator begin() const { return Items.begin(); }
	const_iterator end() const { return Items.end(); }

	friend bool operator==(const TArray& A, const TArray& B) { return A.Items == B.Items; }
	friend bool operator!=(const TArray& A, const TArray& B) { return A.Items != B.Items; }

private:
	bool IsOwnStorage(const T* Pointer) const
	{
		// Compared as integers: relational comparison of unrelated pointers is unspecified.
		const UPTRINT Address = reinterpret_cast<UPTRINT>(Pointer);
		return !Items.empty() && Address >= reinterpret_cast<UPTRINT>(Items.data()) && Address < reinterpret_cast<UPTRINT>(Items.data() + Items.size());
	}

	std::vector<T> Items;
};
