#pragma once

// A named statistic identifier, as the profiler knows one tickable or task by.

#include "CoreMinimal.h"

#include <string_view>

/** Names point at string literals, so ids are free to make and copy. */
struct TStatId
{
	constexpr TStatId() = default;
	constexpr TStatId(const TCHAR* InName, const TCHAR* InGroup) : Name(InName), Group(InGroup) {}

	bool IsValidStat() const { return Name != nullptr; }
	/** None for an invalid id. */
	FName GetName() const { return Name != nullptr ? FName(Name) : NAME_None; }
	FName GetGroup() const { return Group != nullptr ? FName(Group) : NAME_None; }

	friend bool operator==(const TStatId& A, const TStatId& B)
	{
		const auto View = [](const TCHAR* Text) { return std::u16string_view(Text != nullptr ? Text : u""); };
		return View(A.Name) == View(B.Name) && View(A.Group) == View(B.Group);
	}

private:
	const TCHAR* Name = nullptr;
	const TCHAR* Group = nullptr;
};

/** Inside GetStatId(): returns the id named StatName in the group GroupName. */
#define RETURN_QUICK_DECLARE_CYCLE_STAT(StatName, GroupName) return TStatId(TEXT(#StatName), TEXT(#GroupName))
