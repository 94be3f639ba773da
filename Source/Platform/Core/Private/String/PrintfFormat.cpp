// The stand-in's printf formatting: one directive is parsed, then one conversion appended; text that is no directive is copied as written.
#include "String/PrintfFormat.h"

#include "String/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

namespace KXCore::Private
{
	namespace
	{
		// The parsed parts of one directive. A Width or Precision of -1 means none was given,
		// which differs from 0: "%.0f" prints no decimals while "%f" prints six. Left alignment is
		// held both in Flags, for snprintf, and as a bool, for AppendPadded, which pads by itself.
		struct FFormatDirective
		{
			std::string Flags;
			int64 Width = -1;
			int64 Precision = -1;
			bool bLeftAlign = false;
		};

		bool IsFlag(TCHAR Character)
		{
			return Character == u'-' || Character == u'+' || Character == u' ' || Character == u'0' || Character == u'#';
		}

		bool IsDigit(TCHAR Character) { return Character >= u'0' && Character <= u'9'; }

		// Integer value of an argument, for '*' and %c; text counts as 0.
		int64 ArgAsInteger(const FPrintfArg& Arg)
		{
			switch (Arg.Kind)
			{
			case FPrintfArg::EKind::Signed: return Arg.SignedValue;
			case FPrintfArg::EKind::Unsigned: return static_cast<int64>(Arg.UnsignedValue);
			case FPrintfArg::EKind::Double:
				// Casting an out-of-range double is undefined: clamp first (NaN gives 0).
				if (!(Arg.DoubleValue > -9.2e18 && Arg.DoubleValue < 9.2e18))
				{
					// Infinities and huge values saturate at the int64 limits. NaN fails both
					// comparisons in the range test and both here, so it ends at 0.
					return Arg.DoubleValue > 0 ? std::numeric_limits<int64>::max() : (Arg.DoubleValue < 0 ? std::numeric_limits<int64>::min() : 0);
				}
				return static_cast<int64>(Arg.DoubleValue);
			case FPrintfArg::EKind::Pointer: return static_cast<int64>(reinterpret_cast<UPTRINT>(Arg.PointerValue));
			default: return 0;
			}
		}

		// Unsigned conversions of a negative integer print its two's-complement pattern at
		// the argument's own width, as C does.
		uint64 ArgAsUnsigned(const FPrintfArg& Arg)
		{
			if (Arg.Kind == FPrintfArg::EKind::Signed)
			{
				const uint64 Bits = static_cast<uint64>(Arg.SignedValue);
				// A 4-byte -1 is masked with 2^32 - 1, so %x prints ffffffff rather than sixteen f
				// digits. Eight bytes skip the mask because a shift by 64 is undefined.
				return Arg.IntegerBytes >= 8 ? Bits : Bits & ((uint64(1) << (Arg.IntegerBytes * 8)) - 1);
			}
			if (Arg.Kind == FPrintfArg::EKind::Unsigned)
			{
				return Arg.UnsignedValue;
			}
			return static_cast<uint64>(ArgAsInteger(Arg));
		}

		// Runs snprintf for one conversion, rebuilt from its parsed parts with the given
		// length modifier and conversion, and appends the (ASCII) result.
		template <class ValueType>
		void AppendNarrow(std::u16string& Out, const FFormatDirective& Directive, const char* LengthAndConversion, ValueType Value)
		{
			// Flags "-", width 8, precision 2 and conversion "f" rebuild as "%-8.2f".
			std::string NarrowFormat = "%";
			NarrowFormat += Directive.Flags;
			if (Directive.Width >= 0)
			{
				NarrowFormat += std::to_string(Directive.Width);
			}
			if (Directive.Precision >= 0)
			{
				NarrowFormat += '.';
				NarrowFormat += std::to_string(Directive.Precision);
			}
			NarrowFormat += LengthAndConversion;

			char Buffer[128];
			// ValueType must be what LengthAndConversion names, such as long long for "lld",
			// because snprintf reads its argument by the format alone.
			const int Needed = std::snprintf(Buffer, sizeof(Buffer), NarrowFormat.c_str(), Value);
			if (Needed < 0)
			{
				return;
			}
			// Needed leaves out the terminator, so 127 characters still fit the buffer while 128
			// take the second pass below.
			if (static_cast<size_t>(Needed) < sizeof(Buffer))
			{
				Out.append(Buffer, Buffer + Needed);
				return;
			}
			std::string Large(static_cast<size_t>(Needed) + 1, '\0');
			std::snprintf(Large.data(), Large.size(), NarrowFormat.c_str(), Value);
			Out.append(Large.begin(), Large.begin() + Needed);
		}

		void AppendPadded(std::u16string& Out, const FFormatDirective& Directive, std::u16string_view Text)
		{
			// For text, precision is a maximum length and width a minimum, both counted in UTF-16
			// code units. With "%5.2s", "abc" is cut to "ab" and then gets three spaces in front.
			if (Directive.Precision >= 0 && static_cast<int64>(Text.size()) > Directive.Precision)
			{
				Text = Text.substr(0, static_cast<size_t>(Directive.Precision));
			}
			// The comparison comes first so that the unsigned subtraction cannot wrap; an absent
			// width of -1 gives no padding.
			const size_t Padding = Directive.Width > static_cast<int64>(Text.size()) ? static_cast<size_t>(Directive.Width) - Text.size() : 0;
			if (!Directive.bLeftAlign)
			{
				Out.append(Padding, u' ');
			}
			Out.append(Text);
			if (Directive.bLeftAlign)
			{
				Out.append(Padding, u' ');
			}
		}

		void AppendSigned(std::u16string& Out, const FFormatDirective& Directive, const FPrintfArg& Arg)
		{
			// Values above the int64 maximum would come out negative through "lld", so they print
			// as unsigned: 2^63 gives 9223372036854775808.
			if (Arg.Kind == FPrintfArg::EKind::Unsigned && Arg.UnsignedValue > static_cast<uint64>(std::numeric_limits<int64>::max()))
			{
				AppendNarrow(Out, Directive, "llu", static_cast<unsigned long long>(Arg.UnsignedValue));
				return;
			}
			AppendNarrow(Out, Directive, "lld", static_cast<long long>(ArgAsInteger(Arg)));
		}

		void AppendText(std::u16string& Out, const FFormatDirective& Directive, const FPrintfArg& Arg)
		{
			switch (Arg.Kind)
			{
			case FPrintfArg::EKind::Text:
				// The view is built from the stored length, so the text is not scanned for a
				// terminator. Null text prints as "(null)", which width and precision also apply
				// to.
				AppendPadded(Out, Directive, Arg.TextData ? std::u16string_view(Arg.TextData, static_cast<size_t>(Arg.TextLength)) : std::u16string_view(u"(null)"));
				return;
			case FPrintfArg::EKind::NarrowText:
			{
				if (!Arg.NarrowData)
				{
					AppendPadded(Out, Directive, u"(null)");
					return;
				}
				std::u16string Decoded;
				KXCore::Utf8::AppendUtf8AsUtf16(Decoded, Arg.NarrowData);
				AppendPadded(Out, Directive, Decoded);
				return;
			}
			// A number given for %s prints in its natural form rather than being lost.
			case FPrintfArg::EKind::Signed:
			case FPrintfArg::EKind::Unsigned:
			{
				// A precision on %s limits text length, but on an integer it would set a minimum
				// number of digits. It is dropped here, so "%.2s" with 1234 prints 1234 in full.
				FFormatDirective NumberDirective = Directive;
				NumberDirective.Precision = -1;
				AppendSigned(Out, NumberDirective, Arg);
				return;
			}
			case FPrintfArg::EKind::Double:
			{
				FFormatDirective NumberDirective = Directive;
				NumberDirective.Precision = -1;
				AppendNarrow(Out, NumberDirective, "g", Arg.DoubleValue);
				return;
			}
			case FPrintfArg::EKind::Pointer:
			{
				FFormatDirective PointerDirective = Directive;
				PointerDirective.Precision = -1;
				AppendNarrow(Out, PointerDirective, "p", Arg.PointerValue);
				return;
			}
			}
		}

		void AppendCharacter(std::u16string& Out, const FFormatDirective& Directive, const FPrintfArg& Arg)
		{
			if (Arg.Kind == FPrintfArg::EKind::Text || Arg.Kind == FPrintfArg::EKind::NarrowText)
			{
				return;
			}
			std::u16string Encoded;
			const int64 CodePoint = ArgAsInteger(Arg);
			// Values outside the Unicode range become U+FFFD, the replacement character. Code
			// points above 0xFFFF take two code units, which is why the result is padded as a
			// string.
			KXCore::Utf8::AppendCodePoint(Encoded, CodePoint < 0 || CodePoint > 0x10FFFF ? 0xFFFDu : static_cast<uint32>(CodePoint));
			FFormatDirective CharacterDirective = Directive;
			CharacterDirective.Precision = -1;
			AppendPadded(Out, CharacterDirective, Encoded);
		}

		// The arguments in the order the directives take them; null once they run out.
		struct FArgCursor
		{
			const FPrintfArg* Args = nullptr;
			int32 NumArgs = 0;
			int32 Next = 0;

			// Once the arguments run out, Next stays where it is and further calls go on returning
			// null.
			const FPrintfArg* Take() { return Next < NumArgs ? &Args[Next++] : nullptr; }
		};

		// Reads the flags, width, precision and length modifiers of the directive at Cursor (just
		// past its '%'), taking the arguments of '*' fields, and leaves Cursor on the conversion.
		FFormatDirective ParseDirective(const TCHAR*& Cursor, FArgCursor& ArgCursor)
		{
			FFormatDirective Directive;
			while (IsFlag(*Cursor))
			{
				// Flags may come in any order and may repeat; a '-' anywhere among them sets left
				// alignment.
				Directive.bLeftAlign |= (*Cursor == u'-');
				Directive.Flags += static_cast<char>(*Cursor++);
			}
			if (*Cursor == u'*')
			{
				++Cursor;
				// If no argument is left for the '*', the width stays absent and parsing carries
				// on.
				if (const FPrintfArg* WidthArg = ArgCursor.Take())
				{
					int64 Width = ArgAsInteger(*WidthArg);
					if (Width < 0)
					{
						// A negative '*' width means left alignment, as in C.
						Width = Width == std::numeric_limits<int64>::min() ? std::numeric_limits<int64>::max() : -Width;
						Directive.bLeftAlign = true;
						// The width is stored as a positive number, so snprintf learns of the left
						// alignment only through this added flag.
						Directive.Flags += '-';
					}
					Directive.Width = std::min<int64>(Width, std::numeric_limits<int32>::max());
				}
			}
			else if (IsDigit(*Cursor))
			{
				// A leading zero has already been taken as a flag, so "%08X" arrives here with "0"
				// in Flags and yields width 8.
				Directive.Width = 0;
				while (IsDigit(*Cursor))
				{
					// Capping after each digit keeps a long run of digits from overflowing int64.
					Directive.Width = std::min<int64>(Directive.Width * 10 + (*Cursor++ - u'0'), std::numeric_limits<int32>::max());
				}
			}
			if (*Cursor == u'.')
			{
				++Cursor;
				// A '.' with no digits after it means precision 0, so "%.f" behaves like "%.0f".
				Directive.Precision = 0;
				if (*Cursor == u'*')
				{
					++Cursor;
					const FPrintfArg* PrecisionArg = ArgCursor.Take();
					// A negative '*' precision counts as none, as in C.
					Directive.Precision = PrecisionArg ? std::clamp<int64>(ArgAsInteger(*PrecisionArg), -1, std::numeric_limits<int32>::max()) : -1;
				}
				else
				{
					while (IsDigit(*Cursor))
					{
						Directive.Precision = std::min<int64>(Directive.Precision * 10 + (*Cursor++ - u'0'), std::numeric_limits<int32>::max());
					}
				}
			}
			// Length modifiers only restate the argument's type, which is already known.
			while (*Cursor == u'h' || *Cursor == u'l' || *Cursor == u'L' || *Cursor == u'z' || *Cursor == u'j' || *Cursor == u't' || *Cursor == u'q')
			{
				++Cursor;
			}
			// The tests run left to right and stop at the first mismatch, so a format ending after
			// 'I' is not read past its terminator. "I64" and "I32" are skipped whole; any other
			// 'I' is left in place as the conversion.
			if (Cursor[0] == u'I' && ((Cursor[1] == u'6' && Cursor[2] == u'4') || (Cursor[1] == u'3' && Cursor[2] == u'2')))
			{
				Cursor += 3;
			}
			return Directive;
		}

		bool IsText(const FPrintfArg& Arg) { return Arg.Kind == FPrintfArg::EKind::Text || Arg.Kind == FPrintfArg::EKind::NarrowText; }

		// Appends one conversion of Arg; an argument of a kind the conversion cannot print appends nothing.
		void AppendConversion(std::u16string& Out, TCHAR Conversion, const FFormatDirective& Directive, const FPrintfArg& Arg)
		{
			switch (Conversion)
			{
			case u'd':
			case u'i':
				if (!IsText(Arg))
				{
					AppendSigned(Out, Directive, Arg);
				}
				return;
			case u'u':
			case u'o':
			case u'x':
			case u'X':
				if (!IsText(Arg))
				{
					// ArgAsUnsigned returns 64 bits whatever the argument's size, so the modifier
					// is fixed at "ll" and %x becomes "llx".
					const char LengthAndConversion[] = {'l', 'l', static_cast<char>(Conversion), '\0'};
					AppendNarrow(Out, Directive, LengthAndConversion, static_cast<unsigned long long>(ArgAsUnsigned(Arg)));
				}
				return;
			case u'f':
			case u'F':
			case u'e':
			case u'E':
			case u'g':
			case u'G':
			case u'a':
			case u'A':
			{
				// Integers are converted, so %f with the integer 3 prints 3.000000. Text and
				// pointers append nothing.
				double Value = 0.0;
				if (Arg.Kind == FPrintfArg::EKind::Double)
				{
					Value = Arg.DoubleValue;
				}
				else if (Arg.Kind == FPrintfArg::EKind::Signed)
				{
					Value = static_cast<double>(Arg.SignedValue);
				}
				else if (Arg.Kind == FPrintfArg::EKind::Unsigned)
				{
					Value = static_cast<double>(Arg.UnsignedValue);
				}
				else
				{
					return;
				}
				const char LengthAndConversion[] = {static_cast<char>(Conversion), '\0'};
				AppendNarrow(Out, Directive, LengthAndConversion, Value);
				return;
			}
			case u'c':
				AppendCharacter(Out, Directive, Arg);
				return;
			case u's':
			case u'S':
				AppendText(Out, Directive, Arg);
				return;
			case u'p':
				if (!IsText(Arg) && Arg.Kind != FPrintfArg::EKind::Double)
				{
					FFormatDirective PointerDirective = Directive;
					PointerDirective.Precision = -1;
					// An integer argument is printed as an address, using its bit pattern at its
					// own width.
					AppendNarrow(Out, PointerDirective, "p", Arg.Kind == FPrintfArg::EKind::Pointer ? Arg.PointerValue : reinterpret_cast<const void*>(static_cast<UPTRINT>(ArgAsUnsigned(Arg))));
				}
				return;
			default:
				return;
			}
		}
	}

	// Walks the format once, copying runs of plain text and handling each '%' in turn, and appends
	// to Out without clearing it. Arguments are consumed from left to right, with '*' fields
	// taking theirs before the conversion does: "%*d" with 5 and 42 prints 42 padded to five
	// characters. Surplus arguments are ignored.
	void AppendPrintf(std::u16string& Out, const TCHAR* Format, const FPrintfArg* Args, int32 NumArgs)
	{
		if (!Format)
		{
			return;
		}
		FArgCursor ArgCursor{Args, NumArgs, 0};

		const TCHAR* Cursor = Format;
		while (*Cursor)
		{
			if (*Cursor != u'%')
			{
				const TCHAR* RunStart = Cursor;
				while (*Cursor && *Cursor != u'%')
				{
					++Cursor;
				}
				Out.append(RunStart, Cursor);
				continue;
			}

			// DirectiveStart stays on the '%' so that the whole directive can be copied out if it
			// proves to be unknown.
			const TCHAR* DirectiveStart = Cursor++;
			if (*Cursor == u'%')
			{
				Out += u'%';
				++Cursor;
				continue;
			}

			const FFormatDirective Directive = ParseDirective(Cursor, ArgCursor);
			const TCHAR Conversion = *Cursor;
			const std::u16string_view KnownConversions = u"diuoxXcsSpfFeEgGaA";
			if (Conversion == 0 || KnownConversions.find(Conversion) == std::u16string_view::npos)
			{
				// Not a conversion: keep the text as written.
				if (Conversion != 0)
				{
					// The cursor moves on only when it is not at the terminator; otherwise a
					// format ending in a lone '%' would send the outer loop past the end of the
					// string.
					++Cursor;
				}
				Out.append(DirectiveStart, Cursor);
				continue;
			}
			++Cursor;

			// With no argument left the directive prints nothing, so "a%db" without arguments
			// gives "ab".
			if (const FPrintfArg* Arg = ArgCursor.Take())
			{
				AppendConversion(Out, Conversion, Directive, *Arg);
			}
		}
	}

	void AppendPrintf(std::u16string& Out, const char* Format, const FPrintfArg* Args, int32 NumArgs)
	{
		if (!Format)
		{
			return;
		}
		std::u16string WideFormat;
		// The whole format is decoded before it is parsed, so both overloads share one parser and
		// non-ASCII text between directives is carried over as UTF-16.
		KXCore::Utf8::AppendUtf8AsUtf16(WideFormat, Format);
		AppendPrintf(Out, WideFormat.c_str(), Args, NumArgs);
	}
}
