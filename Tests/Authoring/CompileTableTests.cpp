// The occurrence table a successful compile builds: numbering, parents and children, paths,
// scopes, globals and the queries that read it.

#include "CompileTestSupport.h"

#include "Controls/BtBuiltinControls.h"

#include <gtest/gtest.h>

#include <thread>

using namespace CompileTest;

namespace
{
	// Lists the paths in index order, so a single comparison checks the number of occurrences,
	// their numbering and their text.
	TArray<FString> PathsOf(const UBtDefinition& Definition)
	{
		TArray<FString> Paths;
		for (const FBtNodeOccurrence& Occurrence : Definition.GetOccurrences())
		{
			Paths.Add(Occurrence.Path);
		}
		return Paths;
	}
}

TEST(CompileTable, NumbersDepthFirstWithParentsChildrenAndPaths)
{
	UBtNodeDefinition* Root = Sequence("Main", {
		Sequence("Left", {Leaf("A"), Leaf("B")}),
		Leaf("C"),
		UBtNodeDefinition::MakeCollection(EBtNodeKind::Selector, FName("Right"))->AddChild(Leaf("D")),
	});
	UBtDefinition* Definition = NewDefinition();
	ASSERT_TRUE(Definition->Compile(Root)) << Definition->GetLastError();

	// Each step below the root is the child's position in its parent, then its label. Left's whole
	// subtree is numbered before C, which is why C gets index 4.
	EXPECT_EQ(PathsOf(*Definition), (TArray<FString>{"Main", "Main/0:Left", "Main/0:Left/0:A", "Main/0:Left/1:B", "Main/1:C", "Main/2:Right", "Main/2:Right/0:D"}));
	const TArray<FBtNodeOccurrence>& Occurrences = Definition->GetOccurrences();
	// Children holds table indices of direct children only, so A and B at 2 and 3 are absent here.
	EXPECT_EQ(Occurrences[0].Children, (TArray<int32>{1, 4, 5}));
	EXPECT_EQ(Occurrences[1].Children, (TArray<int32>{2, 3}));
	EXPECT_EQ(Occurrences[5].Children, (TArray<int32>{6}));
	// One parent index per occurrence, with -1 for the root. D at index 6, for example, has Right
	// at index 5 as its parent.
	const TArray<int32> ExpectedParents{-1, 0, 1, 1, 0, 0, 5};
	for (int32 Index = 0; Index < Occurrences.Num(); ++Index)
	{
		EXPECT_EQ(Occurrences[Index].Parent, ExpectedParents[Index]) << Index;
		EXPECT_EQ(Occurrences[Index].Scope, -1) << Index;
		EXPECT_EQ(Occurrences[Index].NodeClass.Get(), Occurrences[Index].Definition->GetNodeClass().Get()) << Index;
		EXPECT_TRUE(Occurrences[Index].Definition->IsSealed()) << Index;
	}
	EXPECT_EQ(Occurrences[0].Definition, Root);
	EXPECT_TRUE(Definition->IsCompiled());
	EXPECT_TRUE(Definition->GetVersion().IsValid());
	EXPECT_EQ(Definition->GetLastError(), "");
}

TEST(CompileTable, SharedDeclarationGetsOneOccurrencePerPlacement)
{
	UBtNodeDefinition* Shared = Leaf("Step");
	UBtNodeDefinition* Branch = Sequence("Branch", {Shared});
	UBtDefinition* Definition = NewDefinition();
	ASSERT_TRUE(Definition->Compile(Sequence("Main", {Shared, Shared, Branch, Branch})));

	// Shared is placed three times in the source tree, but Branch is expanded twice, so it gets
	// four occurrences: 1, 2, 4 and 6.
	EXPECT_EQ(PathsOf(*Definition), (TArray<FString>{"Main", "Main/0:Step", "Main/1:Step", "Main/2:Branch", "Main/2:Branch/0:Step", "Main/3:Branch", "Main/3:Branch/0:Step"}));
	EXPECT_EQ(Definition->GetOccurrenceDefinition(1), Shared);
	EXPECT_EQ(Definition->GetOccurrenceDefinition(2), Shared);
	EXPECT_EQ(Definition->GetOccurrenceDefinition(6), Shared);
	EXPECT_TRUE(Shared->IsSealed());
}

TEST(CompileTable, UnsetLabelsUseTheEmptyNameText)
{
	UBtDefinition* Definition = NewDefinition();
	// AddChild returns the declaration it was called on, so the chained expression passes the
	// outer sequence to Compile.
	ASSERT_TRUE(Definition->Compile(UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, NAME_None)->AddChild(UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, NAME_None))));
	EXPECT_EQ(PathsOf(*Definition), (TArray<FString>{"None", "None/0:None"}));

	// A node made from a class without a label is labelled with the class name.
	Definition = NewDefinition();
	ASSERT_TRUE(Definition->Compile(Sequence("Main")->AddClass(UCompileTestTask::StaticClass())));
	EXPECT_EQ(Definition->GetOccurrencePath(1), "Main/0:CompileTestTask");
}

TEST(CompileTable, GlobalsFollowTheRootTree)
{
	UBtNodeDefinition* Watch = Sequence("Watch", {Leaf("Look")});
	UBtDefinition* Definition = NewDefinition();
	ASSERT_TRUE(Definition->CompileWithGlobals(Sequence("Main", {Leaf("A")}), {Watch, Leaf("Listen")}));

	// A global's root has only its position and no label in its path. Labels return below it, as
	// in Globals/0/0:Look.
	EXPECT_EQ(PathsOf(*Definition), (TArray<FString>{"Main", "Main/0:A", "Globals/0", "Globals/0/0:Look", "Globals/1"}));
	// Only the roots of the globals are listed. Look at index 3 belongs to Watch and is reached
	// through its Children.
	EXPECT_EQ(Definition->GetGlobalOccurrences(), (TArray<int32>{2, 4}));
	const TArray<FBtNodeOccurrence>& Occurrences = Definition->GetOccurrences();
	EXPECT_EQ(Occurrences[2].Parent, -1);
	EXPECT_EQ(Occurrences[3].Parent, 2);
	EXPECT_EQ(Occurrences[4].Parent, -1);
	EXPECT_EQ(Occurrences[2].Definition, Watch);

	// A global may repeat a declaration of the root tree: it is a placement like any other.
	UBtNodeDefinition* Shared = Leaf("Shared");
	Definition = NewDefinition();
	ASSERT_TRUE(Definition->CompileWithGlobals(Sequence("Main", {Shared}), {Shared}));
	// Shared is at index 1 under Main and again at index 2 as a global, and the list names only
	// the second placement.
	EXPECT_EQ(Definition->GetGlobalOccurrences(), (TArray<int32>{2}));
}

TEST(CompileTable, CallOccurrenceRunsItsBodyInItsOwnScope)
{
	UBtSubtreeDefinition* Attack = UBtSubtreeDefinition::Create(FName("Attack"));
	// The returned provider has two uses: nodes in the body take it as an input, and a call uses
	// it as the key for Bind. Declaring Reach before Power also fixes the order of the bindings
	// checked below.
	UBtFloatProvider* Reach = Attack->Parameters->FloatInput(FName("Reach"), UBtFloatProvider::Constant(2.0));
	UBtIntProvider* Power = Attack->Parameters->IntInput(FName("Power"));
	UBtNodeDefinition* Body = Sequence("Strike", {Leaf("Move")->With(FName("Range"), Reach), Leaf("Hit")->With(FName("Power"), Power)});
	Attack->SetRoot(Body);
	UBtIntProvider* Argument = Int(9);

	UBtDefinition* Definition = NewDefinition();
	ASSERT_TRUE(Definition->Compile(Sequence("Main", {Leaf("Idle"), UBtNodeDefinition::MakeCall(Attack)->Bind(Power, Argument)})))
		<< Definition->GetLastError();

	EXPECT_EQ(PathsOf(*Definition), (TArray<FString>{"Main", "Main/0:Idle", "Main/1:Attack", "Main/1:Attack/Body", "Main/1:Attack/Body/0:Move", "Main/1:Attack/Body/1:Hit"}));
	const TArray<FBtNodeOccurrence>& Occurrences = Definition->GetOccurrences();
	const FBtNodeOccurrence& Call = Occurrences[2];
	// A call has no node class of its own: it appears as a sequence whose single child is the root
	// of the called body.
	EXPECT_EQ(Call.NodeClass.Get(), UBtControl_Sequence::StaticClass());
	EXPECT_EQ(Call.Children, (TArray<int32>{3}));
	EXPECT_EQ(Call.Schema, Attack->Parameters);
	// The call itself stays in the scope of its caller. Only the body below it gets the call's
	// index, 2, as its scope.
	EXPECT_EQ(Call.Scope, -1);
	EXPECT_EQ(Occurrences[3].Definition, Body);
	EXPECT_EQ(Occurrences[3].Parent, 2);
	for (int32 Index = 3; Index < 6; ++Index)
	{
		EXPECT_EQ(Occurrences[Index].Scope, 2) << Index;
		EXPECT_EQ(Occurrences[Index].Schema, nullptr) << Index;
		EXPECT_TRUE(Occurrences[Index].Bindings.IsEmpty()) << Index;
	}

	// One binding per schema entry, in schema order; the unbound one carries its default.
	ASSERT_EQ(Call.Bindings.Num(), 2);
	// The call binds only Power, yet Reach still has an entry in first place, pointing to the same
	// default provider as the schema.
	EXPECT_EQ(Call.Bindings[0].Parameter, Reach);
	EXPECT_EQ(Call.Bindings[0].Value, Attack->Parameters->GetEntries()[0].Value);
	EXPECT_EQ(Call.Bindings[1].Parameter, Power);
	EXPECT_EQ(Call.Bindings[1].Value, Argument);
	// Arguments are resolved where the call was written. Here that is outside any call, hence -1
	// rather than the call's own index 2.
	EXPECT_EQ(Call.Bindings[0].CallerScope, -1);
	EXPECT_EQ(Call.Bindings[1].CallerScope, -1);
}

TEST(CompileTable, QueriesAnswerNeutrallyOutOfRangeAndOffTheGameThread)
{
	UBtDefinition* Definition = NewDefinition();
	EXPECT_FALSE(Definition->GetVersion().IsValid());
	ASSERT_TRUE(Definition->CompileWithGlobals(Sequence("Main", {Leaf("A")}), {Leaf("G")}));

	EXPECT_EQ(Definition->GetOccurrencePath(-1), "");
	// The count is the first index past the end, here 3, so this checks the upper boundary
	// exactly.
	EXPECT_EQ(Definition->GetOccurrencePath(Definition->GetOccurrenceCount()), "");
	EXPECT_EQ(Definition->GetOccurrenceDefinition(-1), nullptr);
	EXPECT_EQ(Definition->GetOccurrenceDefinition(Definition->GetOccurrenceCount()), nullptr);

	// The definition is compiled, so these neutral answers come from the calling thread and not
	// from missing data. Joining at once keeps the two threads from using the definition at the
	// same time.
	std::thread([Definition] {
		EXPECT_EQ(Definition->GetOccurrenceCount(), 0);
		EXPECT_TRUE(Definition->GetOccurrences().IsEmpty());
		EXPECT_EQ(Definition->GetOccurrenceDefinition(0), nullptr);
		EXPECT_EQ(Definition->GetOccurrencePath(0), "");
		EXPECT_TRUE(Definition->GetGlobalOccurrences().IsEmpty());
		EXPECT_FALSE(Definition->GetVersion().IsValid());
		EXPECT_FALSE(Definition->IsCompiled());
		// On the game thread a null root records an error. The empty text checked after the join
		// shows that this call was refused before reaching that point.
		EXPECT_FALSE(Definition->Compile(nullptr));
	}).join();
	// The refused call from the other thread changed nothing.
	EXPECT_EQ(Definition->GetLastError(), "");

	// A failed definition is needed here because a successful one has an empty error on either
	// thread, which would prove nothing.
	UBtDefinition* Failed = NewDefinition();
	ASSERT_FALSE(Failed->Compile(nullptr));
	std::thread([Failed] { EXPECT_EQ(Failed->GetLastError(), ""); }).join();
	EXPECT_EQ(Failed->GetLastError(), "Root: Missing node declaration.");
}

TEST(CompileTable, CompiledDefinitionKeepsWhatItsTableReferences)
{
	// Weak pointers let the test see whether each object survives a collection without affecting
	// the result.
	TWeakObjectPtr<UBtNodeDefinition> Body;
	TWeakObjectPtr<UBtParameters> Schema;
	TWeakObjectPtr<UBtProvider> Argument;
	TStrongObjectPtr<UBtDefinition> Definition(NewDefinition());
	{
		FIntSubtree Attack = MakeIntSubtree("Attack");
		Attack.Definition->SetRoot(Leaf("Swing")->With(FName("Power"), Attack.Value));
		UBtIntProvider* Nine = Int(9);
		ASSERT_TRUE(Definition->Compile(UBtNodeDefinition::MakeCall(Attack.Definition)->Bind(Attack.Value, Nine)));
		Body = Attack.Definition->GetRoot();
		Schema = Attack.Definition->Parameters;
		Argument = Nine;
	}
	// The strong pointer to the definition is now the only one in this test, so whatever survives
	// is kept through the compiled table.
	CollectGarbage();
	EXPECT_TRUE(Body.IsValid());
	EXPECT_TRUE(Schema.IsValid());
	EXPECT_TRUE(Argument.IsValid());
	// The call is the root at index 0, which puts its body at index 1.
	EXPECT_EQ(Definition->GetOccurrenceDefinition(1), Body.Get());

	// Releasing the definition before collecting again shows that the table was what kept the body
	// and the argument alive.
	Definition.Reset();
	CollectGarbage();
	EXPECT_FALSE(Body.IsValid());
	EXPECT_FALSE(Argument.IsValid());
}
