#pragma once

// The registry of every known gameplay tag. Tags are registered natively (usually at module
// start-up) together with all their parents, and never removed. Registration and look-ups
// happen on the game thread or during static initialisation. The manager holds no object
// references, so it is a plain singleton rather than a collected object.

#include "CoreMinimal.h"
#include "GameplayTagContainer.h"

class UGameplayTagsManager
{
public:
	static UGameplayTagsManager& Get();

	/**
	 * Registers TagName and its parents ("A.B.C" also registers "A" and "A.B") and returns the
	 * tag; registering a known tag returns it again. An invalid name (see
	 * IsValidGameplayTagString) registers nothing and yields the empty tag.
	 */
	FGameplayTag AddNativeGameplayTag(FName TagName, const FString& TagDevComment = FString());

	/** The registered tag, or the empty tag; bErrorIfNotFound reports an unknown name once. */
	FGameplayTag RequestGameplayTag(FName TagName, bool bErrorIfNotFound = true) const;

	/** The tag followed by all of its parents, nearest first; empty for an unknown tag. */
	FGameplayTagContainer RequestGameplayTagParents(const FGameplayTag& Tag) const;

	/**
	 * Whether TagString may name a tag: not empty, no white space at either end, no empty
	 * segment (leading, trailing or doubled '.'), no control characters and none of " ' ,
	 * OutError, when given, receives the reason on failure.
	 */
	bool IsValidGameplayTagString(const FString& TagString, FString* OutError = nullptr) const;

	/** The developer comment given when the tag was registered. */
	FString GetTagDevComment(const FGameplayTag& Tag) const;

	int32 GetNumTags() const { return Nodes.Num(); }

private:
	friend struct FGameplayTag;

	struct FTagNode
	{
		/** The tag itself, then its parents, nearest first. */
		TArray<FName> SelfAndParents;
		FString DevComment;
	};

	UGameplayTagsManager() = default;

	const FTagNode* FindNode(FName TagName) const;
	/** Tag is Parent or a child of it; both are registered tag names. */
	bool IsTagOrChildOf(FName Tag, FName Parent) const;

	TArray<FTagNode> Nodes;
	TMap<FName, int32> NodeIndexByName;
	mutable TSet<FName> ReportedMissingTags;
};
