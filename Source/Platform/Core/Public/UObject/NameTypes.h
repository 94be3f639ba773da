#pragma once

// FName: an interned, case-insensitive name. Equality and hashing use the comparison
// index, an integer shared by every spelling of the same name, and the name's number; the text
// shown is the spelling with which the name was first interned. "None" (in any case) and "" are
// the None name, index 0. Interning is thread-safe, and so is reading a name's text.
//
// As in the engine, a trailing "_<digits>" (without leading zeros) is kept as a number rather
// than interned: "Task_12" is the base "Task" with number 13 (0 means no number), so that
// objects named automatically one after another share one table entry.

#include "CoreTypes.h"
#include "Containers/String.h"

#include <iosfwd>

class FName
{
public:
	constexpr FName() = default;
	FName(const TCHAR* Text);
	FName(const char* Utf8Text);
	FName(const FString& Text);
	explicit FName(std::u16string_view Text);
	/** The base name with a number: FName(FName("Task"), 13) prints as "Task_12". */
	FName(FName Base, int32 InNumber) : ComparisonIndex(Base.ComparisonIndex), Number(InNumber) {}

	bool IsNone() const { return ComparisonIndex == 0 && Number == 0; }

	// "None" for the None name.
	FString ToString() const;
	void ToString(FString& Out) const;
	void AppendString(FString& Out) const;

	// 0 for None; equal for names that differ only in case. Numbered names share their base's index.
	uint32 GetComparisonIndex() const { return ComparisonIndex; }
	// 0 for a name without number; N + 1 for a name that ends in "_N".
	int32 GetNumber() const { return Number; }

	friend bool operator==(FName A, FName B) { return A.ComparisonIndex == B.ComparisonIndex && A.Number == B.Number; }
	// Case-insensitive comparison with text, without interning it.
	friend bool operator==(FName A, const TCHAR* B);

	// Orders by comparison index: fast and stable within one run, not alphabetical.
	bool FastLess(FName Other) const
	{
		return ComparisonIndex != Other.ComparisonIndex ? ComparisonIndex < Other.ComparisonIndex : Number < Other.Number;
	}
	// Case-insensitive alphabetical order.
	bool LexicalLess(FName Other) const;
	// Case-insensitive comparison of the texts: negative, 0 or positive.
	int32 Compare(FName Other) const;

	friend uint32 GetTypeHash(FName Name) { return Name.ComparisonIndex ^ (uint32(Name.Number) * 0x9E3779B9u); }

private:
	void Intern(std::u16string_view Text);

	uint32 ComparisonIndex = 0;
	int32 Number = 0;
};

inline constexpr FName NAME_None{};

std::ostream& operator<<(std::ostream& Stream, FName Name);
void PrintTo(FName Name, std::ostream* Stream);
