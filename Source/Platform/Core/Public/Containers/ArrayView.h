#pragma once

#include "CoreTypes.h"

#include <span>

/** A non-owning view of contiguous elements. */
template <typename T>
class TArrayView
{
public:
	TArrayView() = default;
	TArrayView(T* InData, int32 InNum) : View(InData, size_t(InNum)) {}

	int32 Num() const { return int32(View.size()); }
	bool IsEmpty() const { return View.empty(); }
	T* GetData() const { return View.data(); }
	T& operator[](int32 Index) const
	{
		// One unsigned comparison: a negative index converts to a value above any size.
		check(static_cast<size_t>(static_cast<uint32>(Index)) < View.size());
		return View[size_t(Index)];
	}
	T& Last() const { return (*this)[Num() - 1]; }
	auto begin() const { return View.begin(); }
	auto end() const { return View.end(); }

private:
	std::span<T> View;
};
