/*
 * Checks FString and its UTF-8 converters against literal expected text. The table tests pass
 * their rows to one helper, which decodes the expected UTF-8 before comparing, so they also rely
 * on that decoding. Formatting is held to C's printf for matching arguments and to defined output
 * for mismatched or missing ones. Malformed text turns into replacement characters, and
 * out-of-range substring arguments are clamped. Equality respects case by default, while searching
 * ignores it.
 */
#include "Containers/String.h"
#include "String/Utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
	struct FTextCase
	{
		FString Actual;
		const char* Expected; // UTF-8
	};

	// Row counts from zero and is printed on failure, since every row reports from the same source
	// line.
	void ExpectAll(std::initializer_list<FTextCase> Cases)
	{
		int Row = 0;
		for (const FTextCase& Case : Cases)
		{
			EXPECT_EQ(Case.Actual, FString(Case.Expected)) << "row " << Row;
			++Row;
		}
	}
}

TEST(CoreString, PrintfMatchesCForEveryConversion)
{
	// Typed variables make the arguments exactly 64 bits wide. The minimum is the hard case,
	// because its magnitude does not fit in an int64.
	const int64 MinInt64 = INT64_MIN;
	const uint64 MaxUint64 = UINT64_MAX;
	// Some rows pin down less obvious C rules. A negative value rounded to zero keeps its sign, so
	// -0.0004 gives -0.000. With %.3g, 1234.5 has exponent 3, which reaches the precision and
	// switches to 1.23e+03, while 0.0001234 has exponent -4 and stays in fixed notation. A star
	// takes its width or precision from the arguments ahead of the value, so 5 and 42 print as 42
	// padded to five columns.
	ExpectAll({
		{FString::Printf(TEXT("%d|%i"), -7, 7), "-7|7"},
		{FString::Printf(TEXT("%lld"), MinInt64), "-9223372036854775808"},
		{FString::Printf(TEXT("%llu"), MaxUint64), "18446744073709551615"},
		{FString::Printf(TEXT("%u"), 4000000000u), "4000000000"},
		{FString::Printf(TEXT("%5d|%-5d|%05d|%+d|% d"), 42, 42, -42, 42, 42), "   42|42   |-0042|+42| 42"},
		{FString::Printf(TEXT("%x|%X|%#X|%#o"), 255, 255, 255, 8), "ff|FF|0XFF|010"},
		{FString::Printf(TEXT("%f"), 1.5), "1.500000"},
		{FString::Printf(TEXT("%3.3f|%3.3f"), 3.14159, -0.0004), "3.142|-0.000"},
		{FString::Printf(TEXT("%.9g|%.9g"), 0.1, 1.0 / 3.0), "0.1|0.333333333"},
		{FString::Printf(TEXT("%.3g|%.3g"), 1234.5, 0.0001234), "1.23e+03|0.000123"},
		{FString::Printf(TEXT("%e|%G|%g"), 12345.678, 1e20, 0.5f), "1.234568e+04|1E+20|0.5"},
		{FString::Printf(TEXT("%10.4f|%-10.2e|"), 2.5, 2.5), "    2.5000|2.50e+00  |"},
		{FString::Printf(TEXT("%c%c|%3c|%-3c|"), TEXT('o'), 'k', TEXT('A'), TEXT('B')), "ok|  A|B  |"},
		{FString::Printf(TEXT("%s|%s|%s"), TEXT("wide"), FString(TEXT("fstring")), "utf8 \xC3\xA9"), "wide|fstring|utf8 \xC3\xA9"},
		{FString::Printf(TEXT("[%5s][%-5s][%.2s]"), TEXT("ab"), TEXT("ab"), TEXT("abcdef")), "[   ab][ab   ][ab]"},
		{FString::Printf(TEXT("100%% %s"), TEXT("sure")), "100% sure"},
		{FString::Printf(TEXT("%*d|%-*d|%.*f"), 5, 42, 4, 7, 2, 3.14159), "   42|7   |3.14"},
		{FString::Printf(TEXT("Tick %lld took %3.3f ms (%s)"), int64(12), 0.25, TEXT("ok")), "Tick 12 took 0.250 ms (ok)"},
	});
}

TEST(CoreString, PrintfKeepsArgumentTypes)
{
	const TCHAR* NullText = nullptr;
	// The int8 value prints eight digits and not two, because it is widened to 32 bits as C would
	// promote it. A plain %d still prints all of a 64-bit argument, and %s accepts a number.
	ExpectAll({
		// Unsigned conversions of negative integers print the bit pattern at the argument's width.
		{FString::Printf(TEXT("%x|%X|%x"), int32(-1), int64(-1), int8(-1)), "ffffffff|FFFFFFFFFFFFFFFF|ffffffff"},
		// Integers for %f and doubles for %d are converted, never reinterpreted.
		{FString::Printf(TEXT("%f|%d|%d"), 2, 2.9, int64(1) << 40), "2.000000|2|1099511627776"},
		{FString::Printf(TEXT("%s|%s"), NullText, 42), "(null)|42"},
		// A code point beyond the BMP becomes a surrogate pair.
		{FString::Printf(TEXT("%c"), 0x1F600), "\xF0\x9F\x98\x80"},
	});
}

TEST(CoreString, PrintfNeverReadsMissingArguments)
{
	// A conversion without an argument prints nothing at all. In the second row the star uses up
	// the 5 as a width, so no value remains and even the padding is dropped. An unknown conversion
	// and a lone percent sign are copied through.
	ExpectAll({
		{FString::Printf(TEXT("%d and %d, %s."), 1), "1 and , ."},
		{FString::Printf(TEXT("%*d|"), 5), "|"},
		{FString::Printf(TEXT("%y %")), "%y %"},
		{FString::Printf(TEXT("plain")), "plain"},
	});
}

TEST(CoreString, PrintfPointerMatchesC)
{
	int Value = 0;
	char Expected[64];
	// C leaves the look of %p to the implementation, so the expected text comes from the local C
	// library.
	std::snprintf(Expected, sizeof(Expected), "%p", static_cast<void*>(&Value));
	EXPECT_EQ(FString::Printf(TEXT("%p"), &Value), FString(Expected));
}

TEST(CoreString, Utf8RoundTripsNonAsciiAndSurrogatePairs)
{
	// a, e-acute (2 bytes), euro sign (3 bytes), grinning face (surrogate pair, 4 bytes).
	const FString Text(TEXT("a\u00E9\u20AC\U0001F600"));
	// Length counts UTF-16 units: 1 + 1 + 1 + 2 = 5. The same text takes 1 + 2 + 3 + 4 = 10 bytes
	// in UTF-8.
	ASSERT_EQ(Text.Len(), 5);
	const std::string Utf8 = Text.ToUTF8();
	EXPECT_EQ(Utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
	EXPECT_EQ(FString::FromUTF8(Utf8.data(), static_cast<int32>(Utf8.size())), Text);
	EXPECT_EQ(FString(Utf8.c_str()), Text);

	const FTCHARToUTF8 Narrow(*Text);
	EXPECT_EQ(Narrow.Length(), 10);
	EXPECT_STREQ(Narrow.Get(), Utf8.c_str());
	const FUTF8ToTCHAR Wide(Narrow.Get(), Narrow.Length());
	EXPECT_EQ(Wide.Length(), 5);
	EXPECT_EQ(FString(Wide.Get()), Text);
}

TEST(CoreString, InvalidUtf8BecomesReplacementCharacters)
{
	const FString R(TEXT("\uFFFD"));
	struct FCase
	{
		std::string Bytes;
		FString Expected;
	};
	// A cut-off but so far valid sequence becomes one replacement, so E2 82 gives one. Bytes that
	// cannot belong together are replaced one by one: A0 may not follow ED, so ED, A0 and 80 give
	// three. Some literals are split in two because a hex escape would otherwise swallow the
	// letter after it.
	const FCase Cases[] = {
		{"\xC3", R},                        // truncated two-byte sequence
		{"a\xE2\x82", FString(TEXT("a")) + R}, // truncated at the end
		{"\xE2\x82" "a", R + TEXT("a")},     // truncated before ASCII
		{"\xC0\xAF", R + R},                 // overlong form
		{"\xED\xA0\x80", R + R + R},         // encoded surrogate
		{"\xF4\x90\x80\x80", R + R + R + R}, // above U+10FFFF
		{"\x80" "b", R + TEXT("b")},         // stray continuation byte
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FString::FromUTF8(Case.Bytes.data(), static_cast<int32>(Case.Bytes.size())), Case.Expected) << Case.Bytes;
	}

	// Unpaired surrogates in UTF-16 are encoded as U+FFFD.
	const TCHAR Lone[] = {u'x', 0xD800, u'y', 0xDC00, 0};
	// The y keeps the two surrogate halves from forming a pair, so each is encoded separately as
	// EF BF BD.
	EXPECT_EQ(FString(Lone).ToUTF8(), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(CoreString, FromUtf8HonoursLength)
{
	const char Bytes[] = "abc\0def";
	EXPECT_EQ(FString::FromUTF8(Bytes, 2), FString(TEXT("ab")));
	// A given length counts through the embedded zero: 3 + 1 + 3 = 7.
	EXPECT_EQ(FString::FromUTF8(Bytes, 7), FString(7, TEXT("abc\0def")));
	// A negative length means the text runs to its first zero.
	EXPECT_EQ(FString::FromUTF8(Bytes, -1), FString(TEXT("abc")));
	EXPECT_TRUE(FString::FromUTF8(nullptr, 0).IsEmpty());
}

TEST(CoreString, ComparisonIsCaseSensitiveUnlessAsked)
{
	const FString Upper(TEXT("Name"));
	const FString Lower(TEXT("name"));
	EXPECT_NE(Upper, Lower);
	EXPECT_TRUE(Upper == TEXT("Name"));
	EXPECT_TRUE(TEXT("Name") == Upper);
	EXPECT_FALSE(Upper.Equals(Lower));
	EXPECT_TRUE(Upper.Equals(Lower, ESearchCase::IgnoreCase));
	// Ordering goes by character code, where upper-case N comes before lower-case n.
	EXPECT_TRUE(Upper < Lower);
	EXPECT_EQ(Upper.Compare(Lower, ESearchCase::IgnoreCase), 0);
	// The hash follows the case-sensitive equality, unlike that of FName.
	EXPECT_NE(GetTypeHash(Upper), GetTypeHash(Lower));
	EXPECT_EQ(GetTypeHash(Upper), GetTypeHash(FString(TEXT("Name"))));
	// An empty string still yields a pointer to a terminator, so its characters can be read
	// without a null check.
	ASSERT_NE(*FString(), nullptr);
	EXPECT_EQ((*FString())[0], TEXT('\0'));
}

TEST(CoreString, SubstringsClampOutOfRangeArguments)
{
	const FString Text(TEXT("abcdef"));
	// Mid intersects the requested range with the text. A start of -2 with count 4 covers -2 up to
	// 2, which leaves "ab" and not the first four characters.
	ExpectAll({
		{Text.Left(2), "ab"},
		{Text.Left(99), "abcdef"},
		{Text.Left(-1), ""},
		{Text.Right(2), "ef"},
		{Text.Right(99), "abcdef"},
		{Text.LeftChop(2), "abcd"},
		{Text.LeftChop(99), ""},
		{Text.RightChop(2), "cdef"},
		{Text.Mid(2, 2), "cd"},
		{Text.Mid(4), "ef"},
		{Text.Mid(-2, 4), "ab"},
		{Text.Mid(10, 2), ""},
		{Text.Mid(1, 0), ""},
	});
}

TEST(CoreString, SearchIgnoresCaseByDefault)
{
	const FString Text(TEXT("Sequence.Selector.sequence"));
	EXPECT_EQ(Text.Find(TEXT("SEQUENCE")), 0);
	// "Sequence." and "Selector." take nine characters each, which puts the lower-case match at
	// 18.
	EXPECT_EQ(Text.Find(TEXT("sequence"), ESearchCase::CaseSensitive), 18);
	EXPECT_EQ(Text.Find(TEXT("sequence"), ESearchCase::IgnoreCase, ESearchDir::FromEnd), 18);
	EXPECT_EQ(Text.Find(TEXT("sequence"), ESearchCase::IgnoreCase, ESearchDir::FromStart, 1), 18);
	// Searching backwards from 18 passes over the match that begins there and finds the one at 0.
	EXPECT_EQ(Text.Find(TEXT("sequence"), ESearchCase::IgnoreCase, ESearchDir::FromEnd, 18), 0);
	EXPECT_EQ(Text.Find(TEXT("missing")), INDEX_NONE);
	EXPECT_EQ(Text.Find(TEXT("a much longer text than the one searched")), INDEX_NONE);
	EXPECT_TRUE(Text.StartsWith(TEXT("seq")));
	EXPECT_FALSE(Text.StartsWith(TEXT("seq"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Text.EndsWith(TEXT("SEQUENCE")));
	EXPECT_TRUE(Text.Contains(TEXT("selector")));
	EXPECT_FALSE(Text.Contains(TEXT("selector"), ESearchCase::CaseSensitive));
}

TEST(CoreString, EditingAndConcatenation)
{
	FString Text(TEXT("a"));
	Text += TEXT("b");
	Text += TEXT('c');
	Text.Append(TEXT("dxx"), 1).AppendChar(TEXT('e'));
	EXPECT_EQ(Text, TEXT("abcde"));
	EXPECT_EQ(TEXT("<") + Text + TEXT(">") + FString(TEXT("!")), TEXT("<abcde>!"));
	EXPECT_EQ(Text.ToUpper(), TEXT("ABCDE"));
	EXPECT_EQ(FString(TEXT("MiXeD 1")).ToLower(), TEXT("mixed 1"));
	EXPECT_EQ(FString(TEXT(" \t trimmed \n")).TrimStartAndEnd(), TEXT("trimmed"));

	TArray<FString> Parts;
	// Empty pieces are dropped by default. The text splits into a, empty, b and empty, so two
	// remain here and four when culling is off.
	EXPECT_EQ(FString(TEXT("a,,b,")).ParseIntoArray(Parts, TEXT(",")), 2);
	EXPECT_EQ(Parts, (TArray<FString>{FString(TEXT("a")), FString(TEXT("b"))}));
	EXPECT_EQ(FString(TEXT("a,,b,")).ParseIntoArray(Parts, TEXT(","), false), 4);
}

TEST(CoreString, SanitizeFloatAndFromInt)
{
	// Whole numbers gain ".0", exponents are written out in full, and 0.1 prints without the
	// digits of its binary approximation.
	ExpectAll({
		{FString::SanitizeFloat(1.0), "1.0"},
		{FString::SanitizeFloat(0.5), "0.5"},
		{FString::SanitizeFloat(-2.25), "-2.25"},
		{FString::SanitizeFloat(0.1), "0.1"},
		{FString::SanitizeFloat(3.0), "3.0"},
		{FString::SanitizeFloat(1e20), "100000000000000000000.0"},
		{FString::SanitizeFloat(1e-7), "0.0000001"},
		{FString::FromInt(-5), "-5"},
		{FString::FromInt(INT64_MAX), "9223372036854775807"},
	});
}
