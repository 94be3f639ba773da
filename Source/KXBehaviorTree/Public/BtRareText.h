// A text that is empty nearly always: the storage is made by the first write and kept until the owner goes.
#pragma once

#include "CoreTypes.h"
#include "Containers/String.h"
#include "Containers/StringView.h"

#include <memory>

/**
 * Holds one text, such as an instance's last error, with the room of a pointer while nothing was
 * ever written: every running instance carries one, and few ever fault. Reading an empty one
 * allocates nothing; the first write makes the storage, later writes reuse it.
 */
class FBtRareText
{
public:
	FBtRareText() = default;
	FBtRareText(const FBtRareText&) = delete;
	FBtRareText& operator=(const FBtRareText&) = delete;

	FBtRareText& operator=(const FString& Text)
	{
		Storage() = Text;
		return *this;
	}
	FBtRareText& operator=(const TCHAR* Text)
	{
		Storage() = Text;
		return *this;
	}
	FBtRareText& operator+=(const TCHAR* Text)
	{
		Storage() += Text;
		return *this;
	}
	void Append(FStringView Text) { Storage().Append(Text); }
	/** Empties the text; keeps its storage. */
	void Reset()
	{
		if (Text != nullptr)
		{
			Text->Reset();
		}
	}

	bool IsEmpty() const { return Text == nullptr || Text->IsEmpty(); }
	FStringView GetView() const { return Text != nullptr ? FStringView(Text->GetView()) : FStringView(); }
	operator FString() const { return Text != nullptr ? *Text : FString(); }

private:
	FString& Storage()
	{
		if (Text == nullptr)
		{
			Text = std::make_unique<FString>();
		}
		return *Text;
	}

	std::unique_ptr<FString> Text;
};
