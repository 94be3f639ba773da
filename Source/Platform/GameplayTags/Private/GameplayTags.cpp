/*
 * Implements dot-separated hierarchical tags, containers of them, and the global registry that
 * knows each tag's parents. Registering a tag creates a node for each of its prefixes, and a node
 * lists its own name followed by its ancestors, nearest first. Hierarchical matching searches that
 * list through the manager, while the exact variants compare tags without it. Containers take tags
 * in through AddTag, which drops invalid ones and duplicates.
 */
#include "GameplayTagContainer.h"
#include "GameplayTagsManager.h"

#include <cstdio>

// --- FGameplayTag --------------------------------------------------------------------------------

FGameplayTag FGameplayTag::RequestGameplayTag(FName TagName, bool bErrorIfNotFound)
{
	return UGameplayTagsManager::Get().RequestGameplayTag(TagName, bErrorIfNotFound);
}

bool FGameplayTag::MatchesTag(const FGameplayTag& Other) const
{
	// Matching has a direction: "A.B" matches "A", but "A" does not match "A.B". Validity is
	// tested here because IsTagOrChildOf would report two equal empty names as a match.
	return IsValid() && Other.IsValid() && UGameplayTagsManager::Get().IsTagOrChildOf(TagName, Other.TagName);
}

// --- FGameplayTagContainer -----------------------------------------------------------------------

FGameplayTagContainer FGameplayTagContainer::CreateFromArray(const TArray<FGameplayTag>& Tags)
{
	FGameplayTagContainer Container;
	for (const FGameplayTag& Tag : Tags)
	{
		Container.AddTag(Tag);
	}
	return Container;
}

void FGameplayTagContainer::AddTag(const FGameplayTag& Tag)
{
	if (Tag.IsValid())
	{
		GameplayTags.AddUnique(Tag);
	}
}

void FGameplayTagContainer::AppendTags(const FGameplayTagContainer& Other)
{
	for (const FGameplayTag& Tag : Other)
	{
		AddTag(Tag);
	}
}

bool FGameplayTagContainer::RemoveTag(const FGameplayTag& Tag)
{
	// AddTag stores a tag once, so removing a single entry is enough.
	return Tag.IsValid() && GameplayTags.RemoveSingle(Tag) > 0;
}

bool FGameplayTagContainer::HasTag(const FGameplayTag& Tag) const
{
	// The container's own tags are widened to their parents, not the requested one: a container
	// with "A.B" has "A", but one with "A" lacks "A.B".
	return GameplayTags.ContainsByPredicate([&Tag](const FGameplayTag& Own) { return Own.MatchesTag(Tag); });
}

bool FGameplayTagContainer::HasTagExact(const FGameplayTag& Tag) const
{
	return Tag.IsValid() && GameplayTags.Contains(Tag);
}

bool FGameplayTagContainer::HasAny(const FGameplayTagContainer& Other) const
{
	// An empty Other gives false, since no tag in it can be found here.
	return Other.GameplayTags.ContainsByPredicate([this](const FGameplayTag& Tag) { return HasTag(Tag); });
}

bool FGameplayTagContainer::HasAnyExact(const FGameplayTagContainer& Other) const
{
	return Other.GameplayTags.ContainsByPredicate([this](const FGameplayTag& Tag) { return HasTagExact(Tag); });
}

bool FGameplayTagContainer::HasAll(const FGameplayTagContainer& Other) const
{
	// Looks for a tag that is missing, so an empty Other gives true, even on an empty container.
	return !Other.GameplayTags.ContainsByPredicate([this](const FGameplayTag& Tag) { return !HasTag(Tag); });
}

bool FGameplayTagContainer::HasAllExact(const FGameplayTagContainer& Other) const
{
	return !Other.GameplayTags.ContainsByPredicate([this](const FGameplayTag& Tag) { return !HasTagExact(Tag); });
}

FString FGameplayTagContainer::ToStringSimple(bool bQuoted) const
{
	FString Result;
	for (int32 Index = 0; Index < GameplayTags.Num(); ++Index)
	{
		if (Index > 0)
		{
			Result += TEXT(", ");
		}
		if (bQuoted)
		{
			Result += TEXT('"');
		}
		GameplayTags[Index].GetTagName().AppendString(Result);
		if (bQuoted)
		{
			Result += TEXT('"');
		}
	}
	return Result;
}

// --- UGameplayTagsManager ------------------------------------------------------------------------

UGameplayTagsManager& UGameplayTagsManager::Get()
{
	// Created on first use and never deleted, so static objects can register tags before main and
	// still use the manager during exit.
	static UGameplayTagsManager* const Instance = new UGameplayTagsManager;
	return *Instance;
}

const UGameplayTagsManager::FTagNode* UGameplayTagsManager::FindNode(FName TagName) const
{
	const int32* Index = NodeIndexByName.Find(TagName);
	// Refers to an element of Nodes, so do not keep it across a registration, which may move the
	// elements.
	return Index != nullptr ? &Nodes[*Index] : nullptr;
}

bool UGameplayTagsManager::IsValidGameplayTagString(const FString& TagString, FString* OutError) const
{
	const auto Fail = [OutError](const TCHAR* Reason) {
		if (OutError != nullptr)
		{
			*OutError = Reason;
		}
		return false;
	};
	if (TagString.IsEmpty())
	{
		return Fail(TEXT("Tag is empty."));
	}
	const auto IsSpace = [](TCHAR Character) { return Character == TEXT(' ') || Character == TEXT('\t'); };
	// Spaces are refused just at the ends; one inside a tag passes, while an inner tab fails the
	// control character test below.
	if (IsSpace(TagString[0]) || IsSpace(TagString[TagString.Len() - 1]))
	{
		return Fail(TEXT("Tag starts or ends with white space."));
	}
	// True until the current segment gets a character. Starting as true rejects a leading dot,
	// "A..B" fails at its second dot, and a trailing dot is caught after the loop.
	bool bSegmentEmpty = true;
	for (const TCHAR Character : TagString.GetView())
	{
		if (Character == TEXT('.'))
		{
			if (bSegmentEmpty)
			{
				return Fail(TEXT("Tag has an empty segment."));
			}
			bSegmentEmpty = true;
			continue;
		}
		// ToStringSimple writes commas and double quotes around and between tags, so allowing them
		// inside a tag would make its output ambiguous.
		if (Character < 0x20 || Character == 0x7f || Character == TEXT('"') || Character == TEXT('\'') || Character == TEXT(','))
		{
			return Fail(TEXT("Tag contains an invalid character."));
		}
		bSegmentEmpty = false;
	}
	if (bSegmentEmpty)
	{
		return Fail(TEXT("Tag has an empty segment."));
	}
	return true;
}

FGameplayTag UGameplayTagsManager::AddNativeGameplayTag(FName TagName, const FString& TagDevComment)
{
	if (TagName.IsNone())
	{
		return FGameplayTag();
	}
	if (const int32* Existing = NodeIndexByName.Find(TagName))
	{
		// An empty comment does not erase an earlier one. A tag first created as another tag's
		// parent can get its comment here.
		if (!TagDevComment.IsEmpty())
		{
			Nodes[*Existing].DevComment = TagDevComment;
		}
		return FGameplayTag(TagName);
	}
	const FString TagString = TagName.ToString();
	if (!IsValidGameplayTagString(TagString))
	{
		return FGameplayTag();
	}

	// Register the chain from the root down, so every node can copy its parent's chain.
	const std::u16string_view Text = TagString.GetView();
	int32 ParentIndex = INDEX_NONE;
	// Each pass takes a longer prefix: "A.B.C" gives "A", "A.B" and, once no dot is left, the
	// whole text. Its last node then lists "A.B.C", "A.B", "A".
	for (size_t SegmentEnd = Text.find(TEXT('.')); ; SegmentEnd = Text.find(TEXT('.'), SegmentEnd + 1))
	{
		const FName PrefixName(FString(Text.substr(0, SegmentEnd)));
		if (const int32* Existing = NodeIndexByName.Find(PrefixName))
		{
			ParentIndex = *Existing;
		}
		else
		{
			FTagNode Node;
			Node.SelfAndParents.Add(PrefixName);
			if (ParentIndex != INDEX_NONE)
			{
				Node.SelfAndParents.Append(Nodes[ParentIndex].SelfAndParents);
			}
			ParentIndex = Nodes.Add(std::move(Node));
			NodeIndexByName.Add(PrefixName, ParentIndex);
		}
		if (SegmentEnd == std::u16string_view::npos)
		{
			break;
		}
	}
	// The loop ends with ParentIndex at the full tag's node, which is new because a known name
	// returned earlier. Parents created on the way get no comment.
	Nodes[ParentIndex].DevComment = TagDevComment;
	return FGameplayTag(TagName);
}

FGameplayTag UGameplayTagsManager::RequestGameplayTag(FName TagName, bool bErrorIfNotFound) const
{
	if (NodeIndexByName.Contains(TagName))
	{
		return FGameplayTag(TagName);
	}
	if (bErrorIfNotFound && !TagName.IsNone())
	{
		bool bAlreadyReported = false;
		// The set remembers the names already reported, so a tag requested every frame prints one
		// message.
		ReportedMissingTags.Add(TagName, &bAlreadyReported);
		if (!bAlreadyReported)
		{
			std::fprintf(stderr, "Requested gameplay tag %s was not found; register it before use.\n", TagName.ToString().ToUTF8().c_str());
		}
	}
	return FGameplayTag();
}

FGameplayTagContainer UGameplayTagsManager::RequestGameplayTagParents(const FGameplayTag& Tag) const
{
	FGameplayTagContainer Result;
	// The result starts with the tag itself, then its parents from nearest to root; an
	// unregistered tag gives an empty container.
	if (const FTagNode* Node = FindNode(Tag.GetTagName()))
	{
		for (FName Name : Node->SelfAndParents)
		{
			Result.AddTag(FGameplayTag(Name));
		}
	}
	return Result;
}

FString UGameplayTagsManager::GetTagDevComment(const FGameplayTag& Tag) const
{
	const FTagNode* Node = FindNode(Tag.GetTagName());
	return Node != nullptr ? Node->DevComment : FString();
}

bool UGameplayTagsManager::IsTagOrChildOf(FName Tag, FName Parent) const
{
	// Equal names match even when unregistered; beyond that, an unregistered tag has no known
	// parents and matches nothing.
	if (Tag == Parent)
	{
		return true;
	}
	const FTagNode* Node = FindNode(Tag);
	return Node != nullptr && Node->SelfAndParents.Contains(Parent);
}
