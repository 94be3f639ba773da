/*
 * Implements the UTF-16 string: construction, joining, comparing, searching, slicing, splitting,
 * and conversion to and from numbers and UTF-8. The text lives in one std::u16string, and raw
 * pointers pass through ViewOf, so a null TCHAR pointer reads as empty text. Searches meet in
 * FindText and equality tests in EqualTexts, which keeps their case rules the same. Slices clamp
 * their arguments instead of failing, while indexing checks them. Case folding touches only the
 * ASCII letters, one code unit at a time.
 */
#include "Containers/String.h"

#include "String/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>

namespace
{
	TCHAR ToUpperChar(TCHAR Character) { return Character >= u'a' && Character <= u'z' ? static_cast<TCHAR>(Character - (u'a' - u'A')) : Character; }
	TCHAR ToLowerChar(TCHAR Character) { return Character >= u'A' && Character <= u'Z' ? static_cast<TCHAR>(Character + (u'a' - u'A')) : Character; }

	bool IsWhiteSpace(TCHAR Character)
	{
		return Character == u' ' || Character == u'\t' || Character == u'\n' || Character == u'\r' || Character == u'\v' || Character == u'\f';
	}

	// Under IgnoreCase the sizes must be compared first, because std::equal takes its length from
	// A alone and would read past the end of a shorter B.
	bool EqualTexts(std::u16string_view A, std::u16string_view B, ESearchCase::Type SearchCase)
	{
		if (SearchCase == ESearchCase::CaseSensitive)
		{
			return A == B;
		}
		return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](TCHAR X, TCHAR Y) { return ToUpperChar(X) == ToUpperChar(Y); });
	}

	std::u16string_view ViewOf(const TCHAR* Text) { return Text ? std::u16string_view(Text) : std::u16string_view(); }

	// Returns the index of a match or INDEX_NONE. An empty Sub matches at the first position
	// tried: the clamped start going forwards, or the end of the text going backwards without a
	// start position.
	int32 FindText(std::u16string_view Text, std::u16string_view Sub, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition)
	{
		const int64 Length = static_cast<int64>(Text.size());
		const int64 SubLength = static_cast<int64>(Sub.size());
		if (SubLength > Length)
		{
			return INDEX_NONE;
		}
		auto MatchesAt = [&](int64 Index) { return EqualTexts(Text.substr(static_cast<size_t>(Index), Sub.size()), Sub, SearchCase); };
		if (SearchDir == ESearchDir::FromStart)
		{
			// A negative start, INDEX_NONE included, is raised to 0. The 64-bit index keeps the
			// sum with SubLength from overflowing.
			for (int64 Index = std::max<int64>(StartPosition, 0); Index + SubLength <= Length; ++Index)
			{
				if (MatchesAt(Index))
				{
					return static_cast<int32>(Index);
				}
			}
			return INDEX_NONE;
		}
		// Going backwards, StartPosition is exclusive: a match must begin before it, though it may
		// extend past it. In "abcabc", searching for "abc" without a start gives min position 3
		// and finds 3; with StartPosition 3 the search begins at min(2, 3) = 2 and finds 0.
		const int64 Last = StartPosition == INDEX_NONE ? Length - SubLength : std::min<int64>(StartPosition - 1, Length - SubLength);
		for (int64 Index = Last; Index >= 0; --Index)
		{
			if (MatchesAt(Index))
			{
				return static_cast<int32>(Index);
			}
		}
		return INDEX_NONE;
	}
}

FString::FString(const TCHAR* Text) : Data(ViewOf(Text))
{
}

FString::FString(const char* Utf8Text)
{
	if (Utf8Text)
	{
		KXCore::Utf8::AppendUtf8AsUtf16(Data, Utf8Text);
	}
}

FString::FString(std::u16string_view Text) : Data(Text)
{
}

FString::FString(int32 Count, const TCHAR* Text)
{
	if (Text && Count > 0)
	{
		Data.assign(Text, static_cast<size_t>(Count));
	}
}

FString& FString::operator=(const TCHAR* Text)
{
	Data.assign(ViewOf(Text));
	return *this;
}

void FString::Reserve(int32 CharacterCount)
{
	if (CharacterCount > 0)
	{
		Data.reserve(static_cast<size_t>(CharacterCount));
	}
}

void FString::Reset(int32 Slack)
{
	// Clearing leaves the buffer available for reuse, unlike Empty, which swaps it away to release
	// the memory.
	Data.clear();
	Reserve(Slack);
}

void FString::Empty(int32 Slack)
{
	std::u16string().swap(Data);
	Reserve(Slack);
}

TCHAR& FString::operator[](int32 Index)
{
	// The check comes before the cast, since a negative index would become a huge size_t.
	check(IsValidIndex(Index));
	return Data[static_cast<size_t>(Index)];
}

const TCHAR& FString::operator[](int32 Index) const
{
	check(IsValidIndex(Index));
	return Data[static_cast<size_t>(Index)];
}

FString& FString::AppendChar(TCHAR Character)
{
	Data += Character;
	return *this;
}

FString& FString::Append(const TCHAR* Text, int32 Count)
{
	if (Text && Count > 0)
	{
		Data.append(Text, static_cast<size_t>(Count));
	}
	return *this;
}

FString& FString::Append(const TCHAR* Text)
{
	Data.append(ViewOf(Text));
	return *this;
}

FString& FString::Append(const FString& Text)
{
	Data.append(Text.Data);
	return *this;
}

FString& FString::Append(std::u16string_view Text)
{
	Data.append(Text);
	return *this;
}

FString operator+(const FString& A, const FString& B)
{
	FString Result;
	Result.Reserve(A.Len() + B.Len());
	// Append returns an lvalue reference, so without std::move the result would be copied instead
	// of handing over its reserved buffer.
	return std::move(Result.Append(A).Append(B));
}

// Appends into the buffer of the expiring left operand and moves it out, so a chain such as A + B
// + C extends one temporary instead of building a new string at each step.
FString operator+(FString&& A, const FString& B)
{
	return std::move(A.Append(B));
}

FString operator+(const FString& A, const TCHAR* B)
{
	const std::u16string_view Right = ViewOf(B);
	FString Result;
	Result.Reserve(A.Len() + static_cast<int32>(Right.size()));
	return std::move(Result.Append(A).Append(Right));
}

FString operator+(FString&& A, const TCHAR* B)
{
	return std::move(A.Append(B));
}

FString operator+(const TCHAR* A, const FString& B)
{
	const std::u16string_view Left = ViewOf(A);
	FString Result;
	Result.Reserve(static_cast<int32>(Left.size()) + B.Len());
	return std::move(Result.Append(Left).Append(B));
}

FString operator+(const TCHAR* A, FString&& B)
{
	B.Data.insert(0, ViewOf(A));
	return std::move(B);
}

bool FString::Equals(const FString& Other, ESearchCase::Type SearchCase) const
{
	return EqualTexts(Data, Other.Data, SearchCase);
}

// Orders by code unit and, when the common part is equal, puts the shorter text first: "ab"
// against "abc" gives -1. IgnoreCase folds to upper case, which affects the order against the
// characters between 'Z' and 'a': "a" sorts before "_" when ignoring case, but after it when case
// counts.
int32 FString::Compare(const FString& Other, ESearchCase::Type SearchCase) const
{
	const size_t Common = std::min(Data.size(), Other.Data.size());
	for (size_t Index = 0; Index < Common; ++Index)
	{
		TCHAR A = Data[Index];
		TCHAR B = Other.Data[Index];
		if (SearchCase == ESearchCase::IgnoreCase)
		{
			A = ToUpperChar(A);
			B = ToUpperChar(B);
		}
		if (A != B)
		{
			return A < B ? -1 : 1;
		}
	}
	return Data.size() == Other.Data.size() ? 0 : (Data.size() < Other.Data.size() ? -1 : 1);
}

FString FString::Left(int32 Count) const
{
	return FString(std::u16string_view(Data).substr(0, static_cast<size_t>(std::clamp(Count, 0, Len()))));
}

FString FString::Right(int32 Count) const
{
	const int32 Kept = std::clamp(Count, 0, Len());
	return FString(std::u16string_view(Data).substr(static_cast<size_t>(Len() - Kept)));
}

FString FString::LeftChop(int32 Count) const
{
	// Clamping before the subtraction makes a negative Count remove nothing and an oversized one
	// remove everything. "abcdef" with Count 2 keeps Left(4), "abcd".
	return Left(Len() - std::clamp(Count, 0, Len()));
}

FString FString::RightChop(int32 Count) const
{
	return Right(Len() - std::clamp(Count, 0, Len()));
}

FString FString::Mid(int32 Start, int32 Count) const
{
	// Characters before 0 are dropped from the count, as if the text extended leftwards.
	int64 Begin = Start;
	// The sum is 64-bit, so a very large Count means "to the end" without overflowing. For
	// "abcdef", Start -2 and Count 5 give the range -2 to 3, clamped to 0 to 3: "abc". A Count of
	// zero or less yields empty text.
	int64 End = Count <= 0 ? Begin : Begin + Count;
	Begin = std::clamp<int64>(Begin, 0, Len());
	// Begin is the lower bound, so a range lying wholly outside the text collapses to empty and
	// the length below cannot go negative.
	End = std::clamp<int64>(End, Begin, Len());
	return FString(std::u16string_view(Data).substr(static_cast<size_t>(Begin), static_cast<size_t>(End - Begin)));
}

bool FString::StartsWith(const TCHAR* Prefix, ESearchCase::Type SearchCase) const
{
	const std::u16string_view PrefixView = ViewOf(Prefix);
	return PrefixView.size() <= Data.size() && EqualTexts(std::u16string_view(Data).substr(0, PrefixView.size()), PrefixView, SearchCase);
}

bool FString::StartsWith(const FString& Prefix, ESearchCase::Type SearchCase) const
{
	return StartsWith(*Prefix, SearchCase);
}

bool FString::EndsWith(const TCHAR* Suffix, ESearchCase::Type SearchCase) const
{
	const std::u16string_view SuffixView = ViewOf(Suffix);
	// The size test must come first: with a longer suffix the unsigned subtraction would wrap and
	// substr would throw. An empty suffix matches.
	return SuffixView.size() <= Data.size() && EqualTexts(std::u16string_view(Data).substr(Data.size() - SuffixView.size()), SuffixView, SearchCase);
}

bool FString::EndsWith(const FString& Suffix, ESearchCase::Type SearchCase) const
{
	return EndsWith(*Suffix, SearchCase);
}

bool FString::Contains(const TCHAR* SubString, ESearchCase::Type SearchCase) const
{
	return Find(SubString, SearchCase) != INDEX_NONE;
}

bool FString::Contains(const FString& SubString, ESearchCase::Type SearchCase) const
{
	return Find(SubString, SearchCase) != INDEX_NONE;
}

int32 FString::Find(const TCHAR* SubString, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const
{
	return FindText(Data, ViewOf(SubString), SearchCase, SearchDir, StartPosition);
}

int32 FString::Find(const FString& SubString, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const
{
	return FindText(Data, SubString.Data, SearchCase, SearchDir, StartPosition);
}

bool FString::FindChar(TCHAR Character, int32& OutIndex) const
{
	const size_t Position = Data.find(Character);
	// OutIndex is written on failure too, as INDEX_NONE.
	OutIndex = Position == std::u16string::npos ? INDEX_NONE : static_cast<int32>(Position);
	return OutIndex != INDEX_NONE;
}

FString FString::ToUpper() const
{
	FString Result(*this);
	Result.ToUpperInline();
	return Result;
}

FString FString::ToLower() const
{
	FString Result(*this);
	Result.ToLowerInline();
	return Result;
}

void FString::ToUpperInline()
{
	std::transform(Data.begin(), Data.end(), Data.begin(), ToUpperChar);
}

void FString::ToLowerInline()
{
	std::transform(Data.begin(), Data.end(), Data.begin(), ToLowerChar);
}

FString FString::TrimStartAndEnd() const
{
	size_t Begin = 0;
	size_t End = Data.size();
	while (Begin < End && IsWhiteSpace(Data[Begin]))
	{
		++Begin;
	}
	// Stopping at Begin makes a text of nothing but white space come out empty.
	while (End > Begin && IsWhiteSpace(Data[End - 1]))
	{
		--End;
	}
	return FString(std::u16string_view(Data).substr(Begin, End - Begin));
}

int32 FString::ParseIntoArray(TArray<FString>& OutParts, const TCHAR* Delimiter, bool bCullEmpty) const
{
	OutParts.Reset();
	const std::u16string_view DelimiterView = ViewOf(Delimiter);
	const std::u16string_view Text = Data;
	// An empty delimiter would be found at Begin each time without advancing, so the loop below
	// would not end. The whole text is returned as a single part instead.
	if (DelimiterView.empty())
	{
		if (!Text.empty() || !bCullEmpty)
		{
			OutParts.Add(*this);
		}
		return OutParts.Num();
	}
	size_t Begin = 0;
	while (true)
	{
		const size_t Found = Text.find(DelimiterView, Begin);
		const std::u16string_view Part = Text.substr(Begin, Found == std::u16string_view::npos ? std::u16string_view::npos : Found - Begin);
		// "a,,b" split at "," gives "a", "" and "b", or just "a" and "b" when culling. A trailing
		// delimiter likewise yields a final empty part unless culled.
		if (!Part.empty() || !bCullEmpty)
		{
			OutParts.Emplace(Part);
		}
		if (Found == std::u16string_view::npos)
		{
			break;
		}
		Begin = Found + DelimiterView.size();
	}
	return OutParts.Num();
}

FString FString::FromInt(int64 Value)
{
	return Printf(TEXT("%lld"), Value);
}

FString FString::SanitizeFloat(double Value)
{
	if (!std::isfinite(Value))
	{
		return FString(std::isnan(Value) ? "nan" : (Value > 0 ? "inf" : "-inf"));
	}
	// Fixed notation with the fewest digits that read back as the same value.
	char Buffer[400];
	// Fixed notation of the largest doubles needs about 309 digits and of the smallest about 326
	// characters, so the buffer is large enough. to_chars writes no terminator, so Written.ptr
	// marks the end.
	const std::to_chars_result Written = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value, std::chars_format::fixed);
	std::string Text(Buffer, Written.ptr);
	// Whole numbers come without a point; the suffix keeps them recognisable as floating point, so
	// 3 becomes "3.0".
	if (Text.find('.') == std::string::npos)
	{
		Text += ".0";
	}
	return FString(Text.c_str());
}

std::string FString::ToUTF8() const
{
	std::string Result;
	KXCore::Utf8::AppendUtf16AsUtf8(Result, Data);
	return Result;
}

FString FString::FromUTF8(const char* Bytes, int32 Length)
{
	FString Result;
	if (Bytes)
	{
		// A negative Length reads up to the terminating zero; otherwise exactly Length bytes are
		// taken and no terminator is needed.
		KXCore::Utf8::AppendUtf8AsUtf16(Result.Data, Length < 0 ? std::string_view(Bytes) : std::string_view(Bytes, static_cast<size_t>(Length)));
	}
	return Result;
}

uint32 GetTypeHash(const FString& Text)
{
	// FNV-1a over the code units.
	uint32 Hash = 2166136261u;
	for (const TCHAR Character : Text.Data)
	{
		// Mixes in a whole 16-bit unit per step, with the product wrapping at 32 bits. Case is not
		// folded, so texts equal only under IgnoreCase generally hash differently.
		Hash = (Hash ^ static_cast<uint32>(Character)) * 16777619u;
	}
	return Hash;
}

std::ostream& operator<<(std::ostream& Stream, const FString& Text)
{
	return Stream << Text.ToUTF8();
}

void PrintTo(const FString& Text, std::ostream* Stream)
{
	*Stream << '"' << Text.ToUTF8() << '"';
}
