#pragma once

// FString: the engine's string, UTF-16 text in a std::u16string.
// == and != compare the exact text (case-sensitive), and so does <. The search helpers
// (Find, Contains, StartsWith, EndsWith) ignore case by default, as in the engine.
// Case folding covers ASCII letters only.

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "String/PrintfFormat.h"

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>

namespace ESearchCase
{
	enum Type
	{
		CaseSensitive,
		IgnoreCase,
	};
}

namespace ESearchDir
{
	enum Type
	{
		FromStart,
		FromEnd,
	};
}

class FString
{
public:
	FString() = default;
	FString(const TCHAR* Text);
	// Decodes UTF-8 (plain ASCII included).
	FString(const char* Utf8Text);
	explicit FString(std::u16string_view Text);
	explicit FString(std::u16string&& Text) : Data(std::move(Text)) {}
	// The first Count code units of Text.
	FString(int32 Count, const TCHAR* Text);
	FString(const FString&) = default;
	FString(FString&&) noexcept = default;
	FString& operator=(const FString&) = default;
	FString& operator=(FString&&) noexcept = default;
	FString& operator=(const TCHAR* Text);

	// Never null: an empty string gives "".
	const TCHAR* operator*() const { return Data.c_str(); }

	int32 Len() const { return static_cast<int32>(Data.size()); }
	bool IsEmpty() const { return Data.empty(); }
	std::u16string_view GetView() const { return Data; }

	void Reserve(int32 CharacterCount);
	// Clears the text and keeps the memory.
	void Reset(int32 Slack = 0);
	// Clears the text and releases the memory (or keeps room for Slack characters).
	void Empty(int32 Slack = 0);

	TCHAR& operator[](int32 Index);
	const TCHAR& operator[](int32 Index) const;
	bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Len(); }

	FString& AppendChar(TCHAR Character);
	FString& Append(const TCHAR* Text, int32 Count);
	FString& Append(const TCHAR* Text);
	FString& Append(const FString& Text);
	FString& Append(std::u16string_view Text);
	FString& operator+=(const FString& Text) { return Append(Text); }
	FString& operator+=(const TCHAR* Text) { return Append(Text); }
	FString& operator+=(TCHAR Character) { return AppendChar(Character); }

	friend FString operator+(const FString& A, const FString& B);
	friend FString operator+(FString&& A, const FString& B);
	friend FString operator+(const FString& A, const TCHAR* B);
	friend FString operator+(FString&& A, const TCHAR* B);
	friend FString operator+(const TCHAR* A, const FString& B);
	friend FString operator+(const TCHAR* A, FString&& B);

	friend bool operator==(const FString& A, const FString& B) { return A.Data == B.Data; }
	friend bool operator==(const FString& A, const TCHAR* B) { return A.GetView() == std::u16string_view(B ? B : u""); }
	friend bool operator<(const FString& A, const FString& B) { return A.Data < B.Data; }

	bool Equals(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const;
	// -1, 0 or 1.
	int32 Compare(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const;

	// Substrings; counts are clamped to the text, so out-of-range arguments give shorter results.
	FString Left(int32 Count) const;
	FString Right(int32 Count) const;
	FString LeftChop(int32 Count) const;
	FString RightChop(int32 Count) const;
	FString Mid(int32 Start, int32 Count = INT32_MAX) const;

	bool StartsWith(const TCHAR* Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool StartsWith(const FString& Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool EndsWith(const TCHAR* Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool EndsWith(const FString& Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool Contains(const TCHAR* SubString, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool Contains(const FString& SubString, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	// Index of the first (or, FromEnd, last) occurrence, or INDEX_NONE. StartPosition, when
	// given, is where the search begins (FromEnd: occurrences must start before it).
	int32 Find(const TCHAR* SubString, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
	           ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const;
	int32 Find(const FString& SubString, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
	           ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const;
	bool FindChar(TCHAR Character, int32& OutIndex) const;

	FString ToUpper() const;
	FString ToLower() const;
	void ToUpperInline();
	void ToLowerInline();
	// Without leading and trailing white space.
	FString TrimStartAndEnd() const;

	// Splits at every Delimiter; returns the number of parts written to OutParts.
	int32 ParseIntoArray(TArray<FString>& OutParts, const TCHAR* Delimiter, bool bCullEmpty = true) const;

	// Printf-style formatting. Arguments keep their types: integers (%d %i %u %x %X %o
	// %lld %llu %c), floating point (%f %e %g %a and upper-case forms), text (%s, taking
	// const TCHAR*, FString or UTF-8 const char*; null prints "(null)") and %p. Flags
	// "-+ 0#", width and precision (also as *) follow C. A conversion with no argument
	// left prints nothing.
	template <class... ArgTypes>
	static FString Printf(const TCHAR* Format, const ArgTypes&... Args)
	{
		const std::array<FPrintfArg, sizeof...(ArgTypes)> Captured{FPrintfArg(Args)...};
		FString Result;
		KXCore::Private::AppendPrintf(Result.Data, Format, Captured.data(), static_cast<int32>(Captured.size()));
		return Result;
	}

	static FString FromInt(int64 Value);
	// Shortest text that reads back as the same double, always with a fractional part
	// ("1.0", "0.5", "-2.25"); non-finite values print "inf", "-inf" and "nan".
	static FString SanitizeFloat(double Value);

	std::string ToUTF8() const;
	// Length is the number of bytes; a negative Length reads up to a NUL byte.
	static FString FromUTF8(const char* Bytes, int32 Length);

	friend uint32 GetTypeHash(const FString& Text);

private:
	std::u16string Data;
};

std::ostream& operator<<(std::ostream& Stream, const FString& Text);
void PrintTo(const FString& Text, std::ostream* Stream);
