#pragma once

// FName: an interned, case-insensitive name. Equality and hashing use the comparison
// index, an integer shared by every spelling of the same name; the text shown is the
// spelling with which the name was first interned. "None" (in any case) and "" are the
// None name, index 0. Interning is thread-safe, and so is reading a name's text.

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

	bool IsNone() const { return ComparisonIndex == 0; }

	// "None" for the None name.
	FString ToString() const;
	void ToString(FString& Out) const;
	void AppendString(FString& Out) const;

	// 0 for None; equal for names that differ only in case.
	uint32 GetComparisonIndex() const { return ComparisonIndex; }

	friend bool operator==(FName A, FName B) { return A.ComparisonIndex == B.ComparisonIndex; }
	// Case-insensitive comparison with text, without interning it.
	friend bool operator==(FName A, const TCHAR* B);

	// Orders by comparison index: fast and stable within one run, not alphabetical.
	bool FastLess(FName Other) const { return ComparisonIndex < Other.ComparisonIndex; }
	// Case-insensitive alphabetical order.
	bool LexicalLess(FName Other) const;
	// Case-insensitive comparison of the texts: negative, 0 or positive.
	int32 Compare(FName Other) const;

	friend uint32 GetTypeHash(FName Name) { return Name.ComparisonIndex; }

private:
	uint32 ComparisonIndex = 0;
};

inline constexpr FName NAME_None{};

std::ostream& operator<<(std::ostream& Stream, FName Name);
void PrintTo(FName Name, std::ostream* Stream);
