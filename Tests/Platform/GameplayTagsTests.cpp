/*
 * Checks gameplay tag registration, hierarchical matching, name validation and containers. The
 * fixture registers a small tree under TagTest once for the suite, and the tests look tags up by
 * name through one helper. The manager is a single shared object, so these tags stay registered
 * from test to test. A name that was never registered gives the empty tag, which the tests use as
 * the non-matching case.
 */
#include "GameplayTagContainer.h"
#include "GameplayTagsManager.h"

#include <gtest/gtest.h>

namespace
{
	FGameplayTag Tag(const TCHAR* Name)
	{
		// False makes an unknown name an ordinary result, the empty tag, so tests can ask for
		// names such as "Nope".
		return FGameplayTag::RequestGameplayTag(FName(Name), false);
	}

	class FGameplayTagsTest : public testing::Test
	{
	protected:
		// Runs once before the first test of the suite. Only leaves are added; TagTest and
		// TagTest.Move come into being as their parents. TagTest.Mover begins with the text of
		// TagTest.Move without being its child, which catches matching by plain text prefix.
		static void SetUpTestSuite()
		{
			UGameplayTagsManager& Manager = UGameplayTagsManager::Get();
			Manager.AddNativeGameplayTag(FName(TEXT("TagTest.Move.Walk")));
			Manager.AddNativeGameplayTag(FName(TEXT("TagTest.Move.Run")), TEXT("Running fast"));
			Manager.AddNativeGameplayTag(FName(TEXT("TagTest.Mover")));
		}
	};
}

TEST_F(FGameplayTagsTest, RegisteringATagRegistersItsParentsAndNamesIgnoreCase)
{
	EXPECT_TRUE(Tag(TEXT("TagTest.Move")).IsValid());
	EXPECT_TRUE(Tag(TEXT("TagTest")).IsValid());
	EXPECT_EQ(Tag(TEXT("tagtest.move.WALK")), Tag(TEXT("TagTest.Move.Walk")));
	// Lookup ignores case, but the text keeps the spelling used at registration.
	EXPECT_EQ(Tag(TEXT("tagtest.move.WALK")).ToString(), FString(TEXT("TagTest.Move.Walk")));
	EXPECT_FALSE(Tag(TEXT("TagTest.Move.Swim")).IsValid());
	EXPECT_EQ(Tag(TEXT("TagTest.Move.Swim")), FGameplayTag::EmptyTag);
	EXPECT_EQ(FGameplayTag().ToString(), FString(TEXT("None")));

	UGameplayTagsManager& Manager = UGameplayTagsManager::Get();
	EXPECT_EQ(Manager.GetTagDevComment(Tag(TEXT("TagTest.Move.Run"))), FString(TEXT("Running fast")));
	// The result starts with the tag itself and walks up to the root.
	EXPECT_EQ(Manager.RequestGameplayTagParents(Tag(TEXT("TagTest.Move.Run"))).ToStringSimple(false), FString(TEXT("TagTest.Move.Run, TagTest.Move, TagTest")));

	const int32 Known = Manager.GetNumTags();
	EXPECT_EQ(Manager.AddNativeGameplayTag(FName(TEXT("TagTest.Move.Walk"))), Tag(TEXT("TagTest.Move.Walk")));
	// The empty segment between the dots makes the whole name invalid; no part of it is
	// registered.
	EXPECT_FALSE(Manager.AddNativeGameplayTag(FName(TEXT("TagTest..Broken"))).IsValid());
	EXPECT_EQ(Manager.GetNumTags(), Known) << "neither a known nor an invalid name adds tags";
}

TEST_F(FGameplayTagsTest, MatchingIsHierarchicalByWholeSegments)
{
	struct FCase
	{
		const TCHAR* TagName;
		const TCHAR* Against;
		bool bMatches;
		bool bMatchesExact;
	};
	// Matching runs from child to ancestor, never the other way, and the exact form needs the same
	// tag. "Nope" becomes the empty tag, which matches nothing, not even another empty tag.
	const FCase Cases[] = {
		{TEXT("TagTest.Move.Walk"), TEXT("TagTest.Move"), true, false},
		{TEXT("TagTest.Move.Walk"), TEXT("TagTest"), true, false},
		{TEXT("TagTest.Move.Walk"), TEXT("TagTest.Move.Walk"), true, true},
		{TEXT("TagTest.Move"), TEXT("TagTest.Move.Walk"), false, false},
		{TEXT("TagTest.Move.Walk"), TEXT("TagTest.Move.Run"), false, false},
		{TEXT("TagTest.Mover"), TEXT("TagTest.Move"), false, false},
		{TEXT("TagTest.Move"), TEXT("Nope"), false, false},
		{TEXT("Nope"), TEXT("Nope"), false, false},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Tag(Case.TagName).MatchesTag(Tag(Case.Against)), Case.bMatches) << FString(Case.TagName) << " / " << FString(Case.Against);
		EXPECT_EQ(Tag(Case.TagName).MatchesTagExact(Tag(Case.Against)), Case.bMatchesExact) << FString(Case.TagName) << " / " << FString(Case.Against);
	}
}

TEST_F(FGameplayTagsTest, TagStringValidation)
{
	struct FCase
	{
		const TCHAR* Text;
		bool bValid;
	};
	// Rejected are empty text, empty segments, a space at either end, and commas, quotes or line
	// breaks anywhere. A space inside a segment is allowed, as in "A B".
	const FCase Cases[] = {
		{TEXT("A.B"), true},     {TEXT("A"), true},       {TEXT(""), false},    {TEXT(".A"), false},   {TEXT("A."), false},
		{TEXT("A..B"), false},   {TEXT(" A"), false},     {TEXT("A "), false},  {TEXT("A,B"), false},  {TEXT("A\"B"), false},
		{TEXT("A'B"), false},    {TEXT("A\nB"), false},   {TEXT("A B"), true},
	};
	for (const FCase& Case : Cases)
	{
		FString Error;
		EXPECT_EQ(UGameplayTagsManager::Get().IsValidGameplayTagString(FString(Case.Text), &Error), Case.bValid) << FString(Case.Text);
		// The error text must be filled exactly when the name is rejected, so callers can rely on
		// either result.
		EXPECT_EQ(Error.IsEmpty(), Case.bValid) << FString(Case.Text);
	}
}

TEST_F(FGameplayTagsTest, ContainersMatchHierarchicallyOrExactly)
{
	FGameplayTagContainer Container;
	Container.AddTag(Tag(TEXT("TagTest.Move.Walk")));
	Container.AddTag(Tag(TEXT("TagTest.Mover")));
	Container.AddTag(Tag(TEXT("TagTest.Move.Walk")));
	// Four additions leave two tags: the repeated Walk and the empty tag are both ignored.
	Container.AddTag(FGameplayTag());
	EXPECT_EQ(Container.Num(), 2) << "no duplicates, no empty tags";

	// Move was never added; Walk, which lies below it, satisfies the query. The exact form looks
	// only at the tags that were added.
	EXPECT_TRUE(Container.HasTag(Tag(TEXT("TagTest.Move"))));
	EXPECT_FALSE(Container.HasTagExact(Tag(TEXT("TagTest.Move"))));
	EXPECT_TRUE(Container.HasTagExact(Tag(TEXT("TagTest.Mover"))));
	EXPECT_FALSE(Container.HasTag(FGameplayTag()));

	// Walk satisfies Move, so HasAny holds. Nothing in the container satisfies Move.Run, so HasAll
	// fails, and neither query tag is present itself, so HasAnyExact fails.
	FGameplayTagContainer Query;
	Query.AddTag(Tag(TEXT("TagTest.Move")));
	Query.AddTag(Tag(TEXT("TagTest.Move.Run")));
	EXPECT_TRUE(Container.HasAny(Query));
	EXPECT_FALSE(Container.HasAll(Query));
	EXPECT_FALSE(Container.HasAnyExact(Query));
	EXPECT_FALSE(Container.HasAny(FGameplayTagContainer())) << "nothing to match";
	EXPECT_TRUE(Container.HasAll(FGameplayTagContainer())) << "nothing missing";

	FGameplayTagContainer Reordered;
	Reordered.AddTag(Tag(TEXT("TagTest.Mover")));
	Reordered.AddTag(Tag(TEXT("TagTest.Move.Walk")));
	// Equality ignores the order in which tags were added.
	EXPECT_EQ(Container, Reordered);
	EXPECT_TRUE(Reordered.RemoveTag(Tag(TEXT("TagTest.Mover"))));
	// The result tells whether the tag was there to remove.
	EXPECT_FALSE(Reordered.RemoveTag(Tag(TEXT("TagTest.Mover"))));
	EXPECT_NE(Container, Reordered);
	Reordered.Reset();
	EXPECT_TRUE(Reordered.IsEmpty());
	EXPECT_FALSE(Reordered.IsValid());
}

TEST_F(FGameplayTagsTest, SimpleTextJoinsTagNamesInInsertionOrder)
{
	FGameplayTagContainer Container;
	EXPECT_EQ(Container.ToStringSimple(), FString());
	Container.AddTag(Tag(TEXT("TagTest.Move.Run")));
	// A parent is kept next to its child; adding it does not merge the two.
	Container.AddTag(Tag(TEXT("TagTest")));
	EXPECT_EQ(Container.ToStringSimple(false), FString(TEXT("TagTest.Move.Run, TagTest")));
	// By default each name is quoted; passing false leaves the quotes out.
	EXPECT_EQ(Container.ToStringSimple(), FString(TEXT("\"TagTest.Move.Run\", \"TagTest\"")));

	TArray<FName> Names;
	for (const FGameplayTag& Each : Container)
	{
		Names.Add(Each.GetTagName());
	}
	EXPECT_EQ(Names, (TArray<FName>{FName(TEXT("TagTest.Move.Run")), FName(TEXT("TagTest"))}));
}
