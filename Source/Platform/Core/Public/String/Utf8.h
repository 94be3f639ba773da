#pragma once

// UTF-16 <-> UTF-8 conversion. Invalid input (unpaired surrogates, malformed or
// overlong UTF-8, code points above U+10FFFF) becomes U+FFFD; surrogate pairs are
// decoded and encoded as single code points.

#include "CoreTypes.h"

#include <string>
#include <string_view>

namespace KXCore::Utf8
{
	void AppendUtf16AsUtf8(std::string& Out, std::u16string_view Utf16);
	// Bytes of the UTF-8 form of Utf16.
	int32 Utf8Length(std::u16string_view Utf16);
	// Writes the UTF-8 form of Utf16 to Dest, which has room for Utf8Length(Utf16) bytes;
	// returns the number of bytes written. Allocates nothing.
	int32 ConvertUtf16ToUtf8(std::u16string_view Utf16, char* Dest);
	void AppendUtf8AsUtf16(std::u16string& Out, std::string_view Utf8);
	// Appends one code point as UTF-16; invalid code points become U+FFFD.
	void AppendCodePoint(std::u16string& Out, uint32 CodePoint);
}

// FTCHARToUTF8 Utf8(*Text); Utf8.Get() is null-terminated, Utf8.Length() counts bytes.
class FTCHARToUTF8
{
public:
	explicit FTCHARToUTF8(const TCHAR* Source);
	// Converts exactly Length code units (Source may be null only when Length is 0).
	FTCHARToUTF8(const TCHAR* Source, int32 Length);
	explicit FTCHARToUTF8(std::u16string_view Source);

	const char* Get() const { return Converted.c_str(); }
	int32 Length() const { return static_cast<int32>(Converted.size()); }

private:
	std::string Converted;
};

// FUTF8ToTCHAR Text(Bytes, Count); Text.Get() is null-terminated, Text.Length() counts code units.
class FUTF8ToTCHAR
{
public:
	explicit FUTF8ToTCHAR(const char* Source);
	// Converts exactly Length bytes (Source may be null only when Length is 0).
	FUTF8ToTCHAR(const char* Source, int32 Length);

	const TCHAR* Get() const { return Converted.c_str(); }
	int32 Length() const { return static_cast<int32>(Converted.size()); }

private:
	std::u16string Converted;
};
