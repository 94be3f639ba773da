// Call bindings and parameter uses: how arguments are chosen and resolved through nested calls,
// and the provider-use check on tables the walk cannot build (bindings missing from a call, chains
// longer than the level limit allows).

#include "CompileTestSupport.h"

#include "Compiler/BtParameterBindingCheck.h"

#include <gtest/gtest.h>

using namespace CompileTest;

TEST(CompileBinding, BindingsFollowSchemaOrderWithDefaultsForUnboundParameters)
{
	UBtSubtreeDefinition* Move = UBtSubtreeDefinition::Create(FName("Move"));
	UBtParameters* Schema = Move->Parameters;
	UBtFloatProvider* SpeedDefault = UBtFloatProvider::Constant(1.5);
	UBtFloatProvider* Speed = Schema->FloatInput(FName("Speed"), SpeedDefault);
	UBtIntProvider* Steps = Schema->IntInput(FName("Steps"));
	UBtIntSlot* Walked = Schema->IntInOut(FName("Walked"));
	Move->SetRoot(Leaf("Walk")->With(FName("Speed"), Speed)->With(FName("Walked"), Walked));
	UBtIntSlot* Counter = NewObject<UBtIntSlot>(GetTransientPackage());
	UBtIntProvider* Three = Int(3);

	UBtDefinition* Definition = NewDefinition();
	ASSERT_TRUE(Definition->Compile(Sequence("Main", {UBtNodeDefinition::MakeCall(Move)->Bind(Walked, Counter)->Bind(Steps, Three)})))
		<< Definition->GetLastError();
	const TArray<FBtParameterBinding>& Bindings = Definition->GetOccurrences()[1].Bindings;
	ASSERT_EQ(Bindings.Num(), 3);
	EXPECT_EQ(Bindings[0].Parameter, Speed);
	EXPECT_EQ(Bindings[0].Value, SpeedDefault);
	EXPECT_EQ(Bindings[1].Parameter, Steps);
	EXPECT_EQ(Bindings[1].Value, Three);
	EXPECT_EQ(Bindings[2].Parameter, Walked);
	EXPECT_EQ(Bindings[2].Value, Counter);
}

TEST(CompileBinding, NestedCallsForwardOneScopeOutwardsPerHop)
{
	// Outer(Target) calls Inner(Goal = Target); Inner's body reads Goal and, two calls deep,
	// Outer's Target directly.
	FIntSubtree Inner = MakeIntSubtree("Inner");
	UBtSubtreeDefinition* Outer = UBtSubtreeDefinition::Create(FName("Outer"));
	UBtIntProvider* Target = Outer->Parameters->IntInput(FName("Target"));
	Inner.Definition->SetRoot(Sequence("Steps", {Leaf("Aim")->With(FName("Goal"), Inner.Value), Leaf("Check")->With(FName("Target"), Target)}));
	Outer->SetRoot(Sequence("Plan", {Leaf("Prepare"), UBtNodeDefinition::MakeCall(Inner.Definition)->Bind(Inner.Value, Target)}));
	UBtIntProvider* Seven = Int(7);

	UBtDefinition* Definition = NewDefinition();
	ASSERT_TRUE(Definition->Compile(Sequence("Main", {UBtNodeDefinition::MakeCall(Outer)->Bind(Target, Seven)}))) << Definition->GetLastError();

	const TArray<FBtNodeOccurrence>& Occurrences = Definition->GetOccurrences();
	ASSERT_EQ(Occurrences.Num(), 8);
	const TArray<FString> ExpectedPaths{"Main", "Main/0:Outer", "Main/0:Outer/Body", "Main/0:Outer/Body/0:Prepare", "Main/0:Outer/Body/1:Inner",
		"Main/0:Outer/Body/1:Inner/Body", "Main/0:Outer/Body/1:Inner/Body/0:Aim", "Main/0:Outer/Body/1:Inner/Body/1:Check"};
	const TArray<int32> ExpectedScopes{-1, -1, 1, 1, 1, 4, 4, 4};
	for (int32 Index = 0; Index < Occurrences.Num(); ++Index)
	{
		EXPECT_EQ(Occurrences[Index].Path, ExpectedPaths[Index]) << Index;
		EXPECT_EQ(Occurrences[Index].Scope, ExpectedScopes[Index]) << Index;
	}

	// The outer call's argument is evaluated at top level, the inner one's inside the outer call.
	ASSERT_EQ(Occurrences[1].Bindings.Num(), 1);
	EXPECT_EQ(Occurrences[1].Bindings[0].Value, Seven);
	EXPECT_EQ(Occurrences[1].Bindings[0].CallerScope, -1);
	ASSERT_EQ(Occurrences[4].Bindings.Num(), 1);
	EXPECT_EQ(Occurrences[4].Bindings[0].Parameter, Inner.Value);
	EXPECT_EQ(Occurrences[4].Bindings[0].Value, Target);
	EXPECT_EQ(Occurrences[4].Bindings[0].CallerScope, 1);
	EXPECT_EQ(Occurrences[4].Schema, Inner.Definition->Parameters);
}

TEST(CompileBinding, InOutParameterForwardsThroughWritableParameters)
{
	UBtSubtreeDefinition* Inner = UBtSubtreeDefinition::Create(FName("Inner"));
	UBtIntSlot* Total = Inner->Parameters->IntInOut(FName("Total"));
	Inner->SetRoot(Leaf("Add")->With(FName("Total"), Total));
	UBtSubtreeDefinition* Outer = UBtSubtreeDefinition::Create(FName("Outer"));
	UBtIntSlot* Sum = Outer->Parameters->IntInOut(FName("Sum"));
	Outer->SetRoot(UBtNodeDefinition::MakeCall(Inner)->Bind(Total, Sum));

	UBtDefinition* Definition = NewDefinition();
	EXPECT_TRUE(Definition->Compile(UBtNodeDefinition::MakeCall(Outer)->Bind(Sum, NewObject<UBtIntSlot>(GetTransientPackage()))))
		<< Definition->GetLastError();
}

namespace
{
	/**
	 * A table of Calls nested calls, each of its own schema, where call i binds its parameter to
	 * the parameter of call i - 1 and the outermost one binds it to Source. Parameters[i] is the
	 * parameter of call i.
	 */
	struct FForwardingChain
	{
		TArray<FBtNodeOccurrence> Table;
		TArray<UBtProvider*> Parameters;

		FForwardingChain(int32 Calls, UBtProvider* Source, bool bWritable)
		{
			for (int32 Index = 0; Index < Calls; ++Index)
			{
				UBtParameters* Schema = NewObject<UBtParameters>(GetTransientPackage());
				UBtProvider* Parameter = bWritable ? static_cast<UBtProvider*>(Schema->IntInOut(FName("Link"))) : Schema->IntInput(FName("Link"));
				FBtNodeOccurrence& Call = Table.AddDefaulted_GetRef();
				Call.Scope = Index - 1;
				Call.Schema = Schema;
				Call.Bindings.Add(FBtParameterBinding{Parameter, Index == 0 ? Source : Parameters.Last(), Index - 1});
				Parameters.Add(Parameter);
			}
		}

		/** Checks a use of the innermost parameter inside the innermost call's body. */
		bool CheckInnermostUse(bool bRequireWritable, FString& OutError) const
		{
			return BtParameterBindingCheck::ValidateProviderUse(Table, Parameters.Last(), Table.Num() - 1, bRequireWritable, OutError);
		}
	};
}

TEST(CompileBinding, ForwardingStopsAfter127Hops)
{
	FString Error;
	// Each call adds one hop, including the last one from the outermost parameter to its source.
	EXPECT_TRUE(FForwardingChain(127, Int(1), false).CheckInnermostUse(false, Error)) << Error;

	EXPECT_FALSE(FForwardingChain(128, Int(1), false).CheckInnermostUse(false, Error));
	EXPECT_EQ(Error, "Parameter forwarding exceeds 128 scopes.");
}

TEST(CompileBinding, EveryProviderOnTheChainMustBeWritableWhenWritingIsRequired)
{
	FString Error;
	EXPECT_TRUE(FForwardingChain(3, NewObject<UBtIntSlot>(GetTransientPackage()), true).CheckInnermostUse(true, Error)) << Error;

	// Only the final source is read-only: the chain of slots does not make it writable.
	EXPECT_FALSE(FForwardingChain(3, Int(1), true).CheckInnermostUse(true, Error));
	EXPECT_EQ(Error, "Missing provider or required writable capability.");
}

TEST(CompileBinding, ParameterUseNeedsAUsableBindingAtItsCall)
{
	UBtParameters* Schema = NewObject<UBtParameters>(GetTransientPackage());
	UBtIntProvider* Count = Schema->IntInput(FName("Count"));
	TArray<FBtNodeOccurrence> Table;
	FBtNodeOccurrence& Call = Table.AddDefaulted_GetRef();
	Call.Schema = Schema;

	struct FCase
	{
		const char* Name;
		TArray<FBtParameterBinding> Bindings;
	};
	const FCase Cases[] = {
		{"no binding", {}},
		{"null value", {FBtParameterBinding{Count, nullptr, -1}}},
		{"value of another family", {FBtParameterBinding{Count, UBtFloatProvider::Constant(1.0), -1}}},
		{"binding of another parameter only", {FBtParameterBinding{Schema->IntInput(FName("Other")), Int(1), -1}}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Table[0].Bindings = Case.Bindings;
		FString Error;
		EXPECT_FALSE(BtParameterBindingCheck::ValidateProviderUse(Table, Count, 0, false, Error));
		EXPECT_EQ(Error, "Missing or wrong-type parameter binding.");
	}

	// The first binding of the parameter is the one that counts.
	Table[0].Bindings = {FBtParameterBinding{Count, Int(1), -1}, FBtParameterBinding{Count, nullptr, -1}};
	FString Error;
	EXPECT_TRUE(BtParameterBindingCheck::ValidateProviderUse(Table, Count, 0, false, Error)) << Error;
}
