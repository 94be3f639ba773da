#pragma once

// Gameplay tags: hierarchical names ("Ability.Attack.Melee") registered once with the tags
// manager. A tag matches itself and every parent ("A.B" matches "A"); names compare
// case-insensitively because they are FNames.

#include "CoreMinimal.h"

class UGameplayTagsManager;

struct FGameplayTag
{
	FGameplayTag() = default;

	/** The registered tag of that name, or the empty tag (reported when bErrorIfNotFound). */
	static FGameplayTag RequestGameplayTag(FName TagName, bool bErrorIfNotFound = true);

	static const FGameplayTag EmptyTag;

	bool IsValid() const { return !TagName.IsNone(); }
	FName GetTagName() const { return TagName; }
	/** The tag's name; "None" for the empty tag. */
	FString ToString() const { return TagName.ToString(); }

	/** True when this tag is Other or one of Other's children. Empty tags match nothing. */
	bool MatchesTag(const FGameplayTag& Other) const;
	/** True when both tags are the same valid tag. */
	bool MatchesTagExact(const FGameplayTag& Other) const { return Other.IsValid() && TagName == Other.TagName; }

	friend bool operator==(const FGameplayTag& A, const FGameplayTag& B) { return A.TagName == B.TagName; }
	friend bool operator!=(const FGameplayTag& A, const FGameplayTag& B) { return !(A == B); }
	friend uint32 GetTypeHash(const FGameplayTag& Tag) { return GetTypeHash(Tag.TagName); }

private:
	friend class UGameplayTagsManager;
	explicit FGameplayTag(FName InTagName) : TagName(InTagName) {}

	FName TagName;
};

inline const FGameplayTag FGameplayTag::EmptyTag{};

/** A set of tags kept in the order they were added, without duplicates or empty tags. */
struct FGameplayTagContainer
{
	using const_iterator = TArray<FGameplayTag>::const_iterator;

	FGameplayTagContainer() = default;
	explicit FGameplayTagContainer(const FGameplayTag& Tag) { AddTag(Tag); }

	static FGameplayTagContainer CreateFromArray(const TArray<FGameplayTag>& Tags);

	static const FGameplayTagContainer EmptyContainer;

	/** Adds a valid tag that is not present yet. */
	void AddTag(const FGameplayTag& Tag);
	void AppendTags(const FGameplayTagContainer& Other);
	/** Returns whether the tag was present. */
	bool RemoveTag(const FGameplayTag& Tag);
	void Reset() { GameplayTags.Reset(); }

	/** Some tag of the container matches Tag (is Tag or a child of it). */
	bool HasTag(const FGameplayTag& Tag) const;
	bool HasTagExact(const FGameplayTag& Tag) const;
	/** Some tag of Other is matched; false when Other is empty. */
	bool HasAny(const FGameplayTagContainer& Other) const;
	bool HasAnyExact(const FGameplayTagContainer& Other) const;
	/** Every tag of Other is matched; true when Other is empty. */
	bool HasAll(const FGameplayTagContainer& Other) const;
	bool HasAllExact(const FGameplayTagContainer& Other) const;

	int32 Num() const { return GameplayTags.Num(); }
	bool IsValid() const { return !GameplayTags.IsEmpty(); }
	bool IsEmpty() const { return GameplayTags.IsEmpty(); }
	const TArray<FGameplayTag>& GetGameplayTagArray() const { return GameplayTags; }

	const_iterator begin() const { return GameplayTags.begin(); }
	const_iterator end() const { return GameplayTags.end(); }

	/** The tag names joined with ", ", each in double quotes when bQuoted: "A.B", "C" or A.B, C. */
	FString ToStringSimple(bool bQuoted = true) const;

	/** Same tags, in any order. */
	friend bool operator==(const FGameplayTagContainer& A, const FGameplayTagContainer& B)
	{
		return A.Num() == B.Num() && A.HasAllExact(B);
	}
	friend bool operator!=(const FGameplayTagContainer& A, const FGameplayTagContainer& B) { return !(A == B); }

private:
	TArray<FGameplayTag> GameplayTags;
};

inline const FGameplayTagContainer FGameplayTagContainer::EmptyContainer{};
