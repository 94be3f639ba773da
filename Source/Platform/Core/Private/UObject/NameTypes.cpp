/*
 * Turns text into names made of an index into one process-wide table of interned strings and a
 * number split off a trailing "_N". Every constructor passes through the same step, which splits
 * the number and then looks up or adds the base text. Texts that differ only in ASCII case share
 * an entry, and the first spelling interned is the one printed back. Adding takes a mutex, while
 * reading text by index does not. Index 0 stands for "None".
 */
#include "UObject/NameTypes.h"

#include "String/Utf8.h"

#include <array>
#include <atomic>
#include <mutex>
#include <ostream>
#include <unordered_map>

namespace
{
	// Folds ASCII letters only, so accented letters that differ in case stay distinct. Hash and
	// equality must both use it, since keys that compare equal need equal hashes.
	TCHAR FoldCase(TCHAR Character) { return Character >= u'a' && Character <= u'z' ? static_cast<TCHAR>(Character - (u'a' - u'A')) : Character; }

	struct FCaseInsensitiveHash
	{
		size_t operator()(std::u16string_view Text) const
		{
			uint32 Hash = 2166136261u;
			for (const TCHAR Character : Text)
			{
				Hash = (Hash ^ FoldCase(Character)) * 16777619u;
			}
			return Hash;
		}
	};

	struct FCaseInsensitiveEqual
	{
		bool operator()(std::u16string_view A, std::u16string_view B) const
		{
			if (A.size() != B.size())
			{
				return false;
			}
			for (size_t Index = 0; Index < A.size(); ++Index)
			{
				if (FoldCase(A[Index]) != FoldCase(B[Index]))
				{
					return false;
				}
			}
			return true;
		}
	};

	bool IsNoneText(std::u16string_view Text)
	{
		return Text.empty() || FCaseInsensitiveEqual()(Text, u"None");
	}

	// Interned names. Entries are stored in fixed-size chunks that never move, so a name's
	// text can be read without the lock while other threads intern new names.
	class FNameTable
	{
	public:
		static FNameTable& Get()
		{
			// Never destroyed: names may be used during static destruction.
			static FNameTable* const Instance = new FNameTable();
			return *Instance;
		}

		uint32 FindOrAdd(std::u16string_view Text)
		{
			if (IsNoneText(Text))
			{
				return 0;
			}
			// Held across both lookup and insertion, so two threads cannot give the same text two
			// indices.
			std::lock_guard<std::mutex> Lock(Mutex);
			const auto Found = IndexByText.find(Text);
			if (Found != IndexByText.end())
			{
				return Found->second;
			}
			const uint32 Index = NextIndex++;
			check(Index < MaxChunks * ChunkSize);
			// Index 5000 lands in chunk 1, entry 904.
			std::atomic<FString*>& Chunk = Chunks[Index / ChunkSize];
			// Relaxed is enough here because chunk pointers are stored only under the mutex.
			FString* Entries = Chunk.load(std::memory_order_relaxed);
			if (!Entries)
			{
				Entries = new FString[ChunkSize];
				// Pairs with the acquire load in GetText: a reader that sees the pointer also sees
				// the constructed strings.
				Chunk.store(Entries, std::memory_order_release);
			}
			FString& Entry = Entries[Index % ChunkSize];
			Entry = FString(Text);
			// The key must view the stored entry, not the argument, whose characters may be gone
			// after the call.
			IndexByText.emplace(Entry.GetView(), Index);
			return Index;
		}

		// Index must be 0 or a value returned by FindOrAdd; it is not checked, and a chunk not yet
		// allocated is null.
		const FString& GetText(uint32 Index) const
		{
			if (Index == 0)
			{
				return NoneText;
			}
			return Chunks[Index / ChunkSize].load(std::memory_order_acquire)[Index % ChunkSize];
		}

	private:
		static constexpr uint32 ChunkSize = 4096;
		static constexpr uint32 MaxChunks = 16384;

		std::mutex Mutex;
		// Keys view the text of the entries, which never move or change.
		std::unordered_map<std::u16string_view, uint32, FCaseInsensitiveHash, FCaseInsensitiveEqual> IndexByText;
		std::array<std::atomic<FString*>, MaxChunks> Chunks{};
		uint32 NextIndex = 1; // 0 is None
		const FString NoneText{TEXT("None")};
	};
}

namespace
{
	/** Splits "Base_N" into the base and N + 1; a text without such a suffix keeps number 0. */
	int32 SplitNumber(std::u16string_view& Text)
	{
		// Only the last underscore counts: "A_1_2" becomes "A_1" with number 3. Texts such as "_5"
		// and "Door_" stay whole.
		const size_t Underscore = Text.rfind(u'_');
		if (Underscore == std::u16string_view::npos || Underscore == 0 || Underscore + 1 == Text.size())
		{
			return 0;
		}
		const std::u16string_view Digits = Text.substr(Underscore + 1);
		// Leading zeros would not print back the same way; very long numbers do not fit.
		if ((Digits.size() > 1 && Digits[0] == u'0') || Digits.size() > 9)
		{
			return 0;
		}
		int32 Value = 0;
		for (const TCHAR Digit : Digits)
		{
			if (Digit < u'0' || Digit > u'9')
			{
				return 0;
			}
			Value = Value * 10 + (Digit - u'0');
		}
		// Text is shortened only once every digit has passed, so the early returns leave it
		// untouched. Adding 1 keeps "Door_0", number 1, apart from plain "Door", number 0.
		Text = Text.substr(0, Underscore);
		return Value + 1;
	}

	void AppendNumber(FString& Out, int32 Number)
	{
		if (Number == 0)
		{
			return;
		}
		TCHAR Digits[12];
		int32 Count = 0;
		uint32 Value = uint32(Number - 1);
		// Digits come out lowest first and are appended in reverse below. The loop runs at least
		// once so that number 1 prints as "_0".
		do
		{
			Digits[Count++] = TCHAR(u'0' + Value % 10);
			Value /= 10;
		} while (Value > 0);
		Out.AppendChar(u'_');
		while (Count > 0)
		{
			Out.AppendChar(Digits[--Count]);
		}
	}
}

void FName::Intern(std::u16string_view Text)
{
	if (IsNoneText(Text))
	{
		return;
	}
	// Must run before the lookup because it trims Text to its base: "Door_3" and "Door_7" then
	// share one entry. "None_3" passes the test above and ends up with index 0 and number 4.
	Number = SplitNumber(Text);
	ComparisonIndex = FNameTable::Get().FindOrAdd(Text);
}

FName::FName(const TCHAR* Text)
{
	Intern(Text ? std::u16string_view(Text) : std::u16string_view());
}

FName::FName(const char* Utf8Text)
{
	std::u16string Text;
	if (Utf8Text)
	{
		KXCore::Utf8::AppendUtf8AsUtf16(Text, Utf8Text);
	}
	Intern(Text);
}

FName::FName(const FString& Text)
{
	Intern(Text.GetView());
}

FName::FName(std::u16string_view Text)
{
	Intern(Text);
}

FString FName::ToString() const
{
	FString Text;
	ToString(Text);
	return Text;
}

void FName::ToString(FString& Out) const
{
	Out.Reset();
	AppendString(Out);
}

void FName::AppendString(FString& Out) const
{
	Out += FNameTable::Get().GetText(ComparisonIndex);
	AppendNumber(Out, Number);
}

bool operator==(FName A, const TCHAR* B)
{
	std::u16string_view Text = B ? std::u16string_view(B) : std::u16string_view();
	if (IsNoneText(Text) || A.IsNone())
	{
		return IsNoneText(Text) && A.IsNone();
	}
	// Splits B the way Intern does, then compares number and base text, so the comparison adds
	// nothing to the table.
	const int32 Number = SplitNumber(Text);
	return Number == A.Number && FCaseInsensitiveEqual()(FNameTable::Get().GetText(A.ComparisonIndex).GetView(), Text);
}

bool FName::LexicalLess(FName Other) const
{
	return Compare(Other) < 0;
}

int32 FName::Compare(FName Other) const
{
	if (*this == Other)
	{
		return 0;
	}
	// Without numbers the stored texts can be compared directly, with no temporary strings.
	if (Number == 0 && Other.Number == 0)
	{
		const FNameTable& Table = FNameTable::Get();
		return Table.GetText(ComparisonIndex).Compare(Table.GetText(Other.ComparisonIndex), ESearchCase::IgnoreCase);
	}
	// Compares the full printed texts, so the order follows the characters of the suffix and not
	// its numeric value.
	return ToString().Compare(Other.ToString(), ESearchCase::IgnoreCase);
}

std::ostream& operator<<(std::ostream& Stream, FName Name)
{
	return Stream << Name.ToString();
}

void PrintTo(FName Name, std::ostream* Stream)
{
	*Stream << Name;
}
