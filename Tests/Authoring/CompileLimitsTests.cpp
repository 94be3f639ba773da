// The fixed limits of a definition, each at its boundary and one past it.

#include "CompileTestSupport.h"

#include <gtest/gtest.h>

using namespace CompileTest;

namespace
{
	/** Levels deep: a chain of single-child sequences labelled Link ending in a leaf labelled Leaf. */
	UBtNodeDefinition* MakeChain(int32 Levels)
	{
		UBtNodeDefinition* Chain = Leaf("Leaf");
		for (int32 Level = 1; Level < Levels; ++Level)
		{
			Chain = Sequence("Link", {Chain});
		}
		return Chain;
	}

	/** A root sequence with Count placements of one shared leaf. */
	UBtNodeDefinition* MakeWide(int32 Count, UBtNodeDefinition* SharedLeaf)
	{
		UBtNodeDefinition* Root = Sequence("Wide");
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Root->AddChild(SharedLeaf);
		}
		return Root;
	}

	UBtNodeDefinition* WithInputs(UBtNodeDefinition* Declaration, int32 Count)
	{
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Declaration = Declaration->With(FName(FString::Printf(TEXT("In%d"), Index)), Int(Index));
		}
		return Declaration;
	}

	UBtNodeDefinition* WithGuards(UBtNodeDefinition* Declaration, int32 Count)
	{
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Declaration = Declaration->Guard(UCompileTestGuard::StaticClass());
		}
		return Declaration;
	}

	/** A call of a definition with 64 int parameters, binding the first Count of them (cycling when past 64). */
	UBtNodeDefinition* MakeCallWithBindings(int32 Count)
	{
		UBtSubtreeDefinition* Wide = UBtSubtreeDefinition::Create(FName("WideSchema"));
		TArray<UBtIntProvider*> Parameters;
		for (int32 Index = 0; Index < UBtParameters::MaxParameters; ++Index)
		{
			Parameters.Add(Wide->Parameters->IntInput(FName(FString::Printf(TEXT("P%d"), Index)), Int(0)));
		}
		Wide->SetRoot(Leaf("Body"));
		UBtNodeDefinition* Call = UBtNodeDefinition::MakeCall(Wide);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Call = Call->Bind(Parameters[Index % Parameters.Num()], Int(Index));
		}
		return Call;
	}
}

TEST(CompileLimits, LevelsUpTo128)
{
	UBtDefinition* Definition = NewDefinition();
	EXPECT_TRUE(Definition->Compile(MakeChain(128)));
	EXPECT_EQ(Definition->GetOccurrenceCount(), 128);

	Definition = NewDefinition();
	EXPECT_FALSE(Definition->Compile(MakeChain(129)));
	EXPECT_EQ(Definition->GetLastError(), FString(TEXT("Link")) + Repeat(TEXT("/0:Link"), 127) + TEXT("/0:Leaf: Definition exceeds 128 levels or 4096 occurrences."));
}

TEST(CompileLimits, OccurrencesUpTo4096IncludingGlobals)
{
	UBtNodeDefinition* SharedLeaf = Leaf("Leaf");
	UBtDefinition* Definition = NewDefinition();
	EXPECT_TRUE(Definition->Compile(MakeWide(4095, SharedLeaf)));
	EXPECT_EQ(Definition->GetOccurrenceCount(), 4096);

	Definition = NewDefinition();
	EXPECT_FALSE(Definition->Compile(MakeWide(4096, SharedLeaf)));
	EXPECT_EQ(Definition->GetLastError(), "Wide/4095:Leaf: Definition exceeds 128 levels or 4096 occurrences.");

	// Globals draw on the same budget.
	Definition = NewDefinition();
	EXPECT_FALSE(Definition->CompileWithGlobals(MakeWide(4095, SharedLeaf), {Leaf("Extra")}));
	EXPECT_EQ(Definition->GetLastError(), "Globals/0: Definition exceeds 128 levels or 4096 occurrences.");
}

TEST(CompileLimits, GlobalsUpTo64)
{
	const auto MakeGlobals = [](int32 Count) {
		TArray<UBtNodeDefinition*> Globals;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Globals.Add(Leaf("Global"));
		}
		return Globals;
	};
	UBtDefinition* Definition = NewDefinition();
	EXPECT_TRUE(Definition->CompileWithGlobals(Leaf("Main"), MakeGlobals(64)));
	EXPECT_EQ(Definition->GetGlobalOccurrences().Num(), 64);
	EXPECT_EQ(Definition->GetOccurrencePath(64), "Globals/63");

	// Refused before anything is compiled: the missing root is not even looked at.
	const TArray<UBtNodeDefinition*> TooMany = MakeGlobals(65);
	Definition = NewDefinition();
	EXPECT_FALSE(Definition->CompileWithGlobals(nullptr, TooMany));
	EXPECT_EQ(Definition->GetLastError(), "A definition supports at most 64 globals.");
	EXPECT_FALSE(TooMany[0]->IsSealed());
}

TEST(CompileLimits, InputsUpTo64)
{
	UBtDefinition* Definition = NewDefinition();
	EXPECT_TRUE(Definition->Compile(Sequence("Main", {WithInputs(Leaf("A"), 64)})));

	Definition = NewDefinition();
	EXPECT_FALSE(Definition->Compile(Sequence("Main", {WithInputs(Leaf("A"), 65)})));
	EXPECT_EQ(Definition->GetLastError(), "Main/0:A: A declaration supports at most 64 inputs/bindings.");
}

TEST(CompileLimits, BindingsUpTo64)
{
	UBtDefinition* Definition = NewDefinition();
	ASSERT_TRUE(Definition->Compile(Sequence("Main", {MakeCallWithBindings(64)})));
	EXPECT_EQ(Definition->GetOccurrences()[1].Bindings.Num(), 64);

	// The 65th binding also repeats a parameter: the count is checked first.
	Definition = NewDefinition();
	EXPECT_FALSE(Definition->Compile(Sequence("Main", {MakeCallWithBindings(65)})));
	EXPECT_EQ(Definition->GetLastError(), "Main/0:WideSchema: A declaration supports at most 64 inputs/bindings.");
}

TEST(CompileLimits, GuardsUpTo64)
{
	UBtDefinition* Definition = NewDefinition();
	EXPECT_TRUE(Definition->Compile(Sequence("Main", {WithGuards(Leaf("A"), 64)})));

	Definition = NewDefinition();
	EXPECT_FALSE(Definition->Compile(Sequence("Main", {WithGuards(Leaf("A"), 65)})));
	EXPECT_EQ(Definition->GetLastError(), "Main/0:A: A declaration supports at most 64 guards.");
}

TEST(CompileLimits, ForwardingThrough127NestedCalls)
{
	// Each definition's body calls the next one and forwards its own parameter to it; the
	// innermost body reads its parameter, which resolves through every call down to the constant.
	constexpr int32 Calls = 127;
	TArray<FIntSubtree> Subtrees;
	for (int32 Index = 0; Index < Calls; ++Index)
	{
		Subtrees.Add(MakeIntSubtree("Nested"));
	}
	for (int32 Index = 0; Index + 1 < Calls; ++Index)
	{
		Subtrees[Index].Definition->SetRoot(UBtNodeDefinition::MakeCall(Subtrees[Index + 1].Definition)->Bind(Subtrees[Index + 1].Value, Subtrees[Index].Value));
	}
	Subtrees.Last().Definition->SetRoot(Leaf("Use")->With(FName("Value"), Subtrees.Last().Value));

	UBtDefinition* Definition = NewDefinition();
	ASSERT_TRUE(Definition->Compile(UBtNodeDefinition::MakeCall(Subtrees[0].Definition)->Bind(Subtrees[0].Value, Int(1))))
		<< Definition->GetLastError();
	const TArray<FBtNodeOccurrence>& Occurrences = Definition->GetOccurrences();
	ASSERT_EQ(Occurrences.Num(), Calls + 1);
	EXPECT_EQ(Occurrences.Last().Scope, Calls - 1);
	EXPECT_EQ(Occurrences.Last().Path, FString(TEXT("Nested")) + Repeat(TEXT("/Body"), Calls));
}
