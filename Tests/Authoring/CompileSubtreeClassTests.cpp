// Subtree classes: bodies built by the class default, at most once per class per compile, kept
// alive only while the compile needs them, and compilation re-entered from inside Build.

#include "CompileTestSupport.h"

#include <gtest/gtest.h>

using namespace CompileTest;

// Compiles the same two nodes twice, then two new nodes of the same class. This separates the two
// ways Build is avoided: sharing one body within a compile, and reusing the body that an earlier
// successful compile stored on the declarations.
TEST(CompileSubtreeClass, BuildsOncePerClassPerCompile)
{
	auto Probe = std::make_shared<FBuildProbe>();
	Probe->Body = [] { return Sequence("Patrol", {Leaf("Walk")}); };
	UClass* Patrol = MakeSubtreeClass(TEXT("CompileOnceSubtree"), Probe);
	UBtNodeDefinition* First = UBtNodeDefinition::MakeNode(Patrol, FName("First"));
	UBtNodeDefinition* Second = UBtNodeDefinition::MakeNode(Patrol, FName("Second"));

	UBtDefinition* Definition = NewDefinition();
	ASSERT_TRUE(Definition->Compile(Sequence("Main", {First, Second}))) << Definition->GetLastError();
	EXPECT_EQ(Probe->Calls, 1);

	// Two placements, two ranges of occurrences over the same body declarations.
	const TArray<FBtNodeOccurrence>& Occurrences = Definition->GetOccurrences();
	// Main plus three occurrences per node: the node, its body root and Walk. Depth-first
	// numbering puts First at 1 to 3 and Second at 4 to 6.
	ASSERT_EQ(Occurrences.Num(), 7);
	EXPECT_EQ(Occurrences[1].Path, "Main/0:First");
	EXPECT_EQ(Occurrences[2].Path, "Main/0:First/Body");
	EXPECT_EQ(Occurrences[3].Path, "Main/0:First/Body/0:Walk");
	EXPECT_EQ(Occurrences[4].Path, "Main/1:Second");
	EXPECT_EQ(Occurrences[5].Path, "Main/1:Second/Body");
	EXPECT_EQ(Occurrences[6].Path, "Main/1:Second/Body/0:Walk");
	EXPECT_EQ(Occurrences[1].NodeClass.Get(), Patrol);
	EXPECT_EQ(Occurrences[1].Children, (TArray<int32>{2}));
	EXPECT_EQ(Occurrences[4].Children, (TArray<int32>{5}));
	// Comparing declaration pointers shows that both ranges point at one body, which equal paths
	// or labels could not prove.
	EXPECT_EQ(Occurrences[2].Definition, Occurrences[5].Definition);
	EXPECT_EQ(Occurrences[3].Definition, Occurrences[6].Definition);
	EXPECT_EQ(First->GetSubtreeRoot(), Occurrences[2].Definition);
	EXPECT_EQ(Second->GetSubtreeRoot(), Occurrences[2].Definition);

	// Stored bodies are reused without building; a new declaration of the class builds again, once.
	Definition = NewDefinition();
	// Only the root is new here. First and Second still carry their stored body, so the counter
	// stays at 1.
	ASSERT_TRUE(Definition->Compile(Sequence("Again", {First, Second})));
	EXPECT_EQ(Probe->Calls, 1);
	Definition = NewDefinition();
	// These two declarations carry no stored body, so the class is built again, once for both,
	// taking the counter from 1 to 2. Having no label, they show the class name in their paths.
	ASSERT_TRUE(Definition->Compile(Sequence("Fresh", {UBtNodeDefinition::MakeNode(Patrol, NAME_None), UBtNodeDefinition::MakeNode(Patrol, NAME_None)})));
	EXPECT_EQ(Probe->Calls, 2);
	EXPECT_EQ(Definition->GetOccurrencePath(1), "Fresh/0:CompileOnceSubtree");
}

TEST(CompileSubtreeClass, BodyKeepsTheNodesScope)
{
	// A subtree class placed inside a call: its body may read the call's parameters.
	FIntSubtree Attack = MakeIntSubtree("Attack");
	auto Probe = std::make_shared<FBuildProbe>();
	Probe->Body = [Attack] { return Leaf("Strike")->With(FName("Power"), Attack.Value); };
	// The root is set last because the chain is circular: the body reads Attack.Value, the class
	// returns that body, and Attack's own tree places the class.
	Attack.Definition->SetRoot(Sequence("Plan", {UBtNodeDefinition::MakeNode(MakeSubtreeClass(TEXT("CompileScopeSubtree"), Probe), FName("Combo"))}));

	UBtDefinition* Definition = NewDefinition();
	ASSERT_TRUE(Definition->Compile(Sequence("Main", {UBtNodeDefinition::MakeCall(Attack.Definition)->Bind(Attack.Value, Int(4))})))
		<< Definition->GetLastError();
	const TArray<FBtNodeOccurrence>& Occurrences = Definition->GetOccurrences();
	ASSERT_EQ(Occurrences.Num(), 5);
	EXPECT_EQ(Occurrences[3].Path, "Main/0:Attack/Body/0:Combo");
	EXPECT_EQ(Occurrences[4].Path, "Main/0:Attack/Body/0:Combo/Body");
	// Scope 1 is the index of the call occurrence. The Combo node opens no scope of its own, so
	// its body at index 4 stays in the call's scope, where Power can read the call's parameter.
	EXPECT_EQ(Occurrences[3].Scope, 1);
	EXPECT_EQ(Occurrences[4].Scope, 1);
	EXPECT_EQ(Occurrences[3].Schema, nullptr);
	EXPECT_TRUE(Occurrences[3].Bindings.IsEmpty());
}

TEST(CompileSubtreeClass, BodiesOfAFailedCompileAreReleased)
{
	// A weak pointer observes the body without keeping it alive. Each Build overwrites it, so
	// after the second compile it refers to the second body.
	TWeakObjectPtr<UBtNodeDefinition> LastBuilt;
	auto Probe = std::make_shared<FBuildProbe>();
	Probe->Body = [&LastBuilt] {
		UBtNodeDefinition* Body = Leaf("Built");
		LastBuilt = Body;
		return Body;
	};
	UBtNodeDefinition* Node = UBtNodeDefinition::MakeNode(MakeSubtreeClass(TEXT("CompileReleaseSubtree"), Probe), FName("Sub"));
	// Both roots are held strongly because they share Node, which is read after each collection.
	// In Broken the null child comes after Node, so Build has already run when the compile fails.
	const TStrongObjectPtr<UBtNodeDefinition> Broken(Sequence("Main", {Node, nullptr}));
	const TStrongObjectPtr<UBtNodeDefinition> Fixed(Sequence("Main", {Node}));

	UBtDefinition* Definition = NewDefinition();
	const TStrongObjectPtr<UBtDefinition> DefinitionHold(Definition);
	ASSERT_FALSE(Definition->Compile(Broken.Get()));
	ASSERT_TRUE(LastBuilt.IsValid());
	// The body is still valid just before this call, so its loss here shows that the failed
	// compile kept no reference to it.
	CollectGarbage();
	EXPECT_FALSE(LastBuilt.IsValid());
	EXPECT_EQ(Node->GetSubtreeRoot(), nullptr);

	// The corrected compile builds anew, and the stored body now outlives the compile.
	ASSERT_TRUE(Definition->Compile(Fixed.Get()));
	EXPECT_EQ(Probe->Calls, 2);
	CollectGarbage();
	ASSERT_TRUE(LastBuilt.IsValid());
	EXPECT_EQ(Node->GetSubtreeRoot(), LastBuilt.Get());
}

TEST(CompileSubtreeClass, GarbageCollectionInsideBuildSparesTheCompileInputs)
{
	// Nothing but the compile holds the definition, the root, the global or the first class's body.
	auto Early = std::make_shared<FBuildProbe>();
	Early->Body = [] { return Sequence("EarlyBody", {Leaf("A")}); };
	auto Collecting = std::make_shared<FBuildProbe>();
	// Runs in the middle of the compile: EarlyBody is built but not yet stored on its node, and
	// the global tree has not been numbered yet.
	Collecting->Body = [] {
		CollectGarbage();
		return Leaf("LateBody");
	};
	UClass* EarlyClass = MakeSubtreeClass(TEXT("CompileEarlySubtree"), Early);
	UClass* CollectingClass = MakeSubtreeClass(TEXT("CompileCollectingSubtree"), Collecting);

	UBtDefinition* Definition = NewDefinition();
	// The order of the children matters: EarlyClass must come first so that its body already
	// exists when the second Build collects.
	ASSERT_TRUE(Definition->CompileWithGlobals(
		Sequence("Main", {UBtNodeDefinition::MakeNode(EarlyClass, NAME_None), UBtNodeDefinition::MakeNode(CollectingClass, NAME_None)}),
		{Sequence("Watch", {Leaf("Look")})}));
	// Main is 0, the early node and its body take 1 to 3, the collecting node and LateBody 4 and
	// 5, and Watch and Look 6 and 7.
	ASSERT_EQ(Definition->GetOccurrenceCount(), 8);
	EXPECT_EQ(Definition->GetOccurrencePath(2), "Main/0:CompileEarlySubtree/Body");
	EXPECT_EQ(Definition->GetOccurrenceDefinition(2)->GetLabel(), FName("EarlyBody"));
	EXPECT_EQ(Definition->GetOccurrencePath(5), "Main/1:CompileCollectingSubtree/Body");
	EXPECT_EQ(Definition->GetOccurrencePath(7), "Globals/0/0:Look");
}

TEST(CompileSubtreeClass, ABodyReplacedAndCollectedDuringTheCompileStaysAliveUntilItEnds)
{
	// The shared definition alone holds its old body; Build replaces that body and collects.
	UBtSubtreeDefinition* Shared = UBtSubtreeDefinition::Create(FName("Shared"));
	Shared->SetRoot(Sequence("OldBody", {Leaf("Step")}));
	auto Probe = std::make_shared<FBuildProbe>();
	Probe->Body = [Shared] {
		// Allowed because Shared is sealed only when the compile succeeds. It removes the last
		// reference to OldBody outside the running compile.
		Shared->SetRoot(nullptr);
		CollectGarbage();
		return Leaf("Body");
	};
	UClass* Replacing = MakeSubtreeClass(TEXT("CompileReplacingSubtree"), Probe);

	TStrongObjectPtr<UBtDefinition> Definition(NewDefinition());
	TStrongObjectPtr<UBtSubtreeDefinition> KeepShared(Shared);
	// The call is placed before the replacing node, so OldBody and Step already hold indices 2 and
	// 3 when Build swaps the root.
	ASSERT_TRUE(Definition->Compile(Sequence("Main", {UBtNodeDefinition::MakeCall(Shared), UBtNodeDefinition::MakeNode(Replacing, NAME_None)})))
		<< Definition->GetLastError();
	const UBtNodeDefinition* OldBody = Definition->GetOccurrenceDefinition(2);
	ASSERT_TRUE(IsValid(OldBody));
	EXPECT_EQ(OldBody->GetLabel(), FName("OldBody"));
	// Sealing reaches the body that was actually compiled, even though Shared no longer points to
	// it.
	EXPECT_TRUE(OldBody->IsSealed());
	CollectGarbage();
	EXPECT_TRUE(IsValid(Definition->GetOccurrenceDefinition(3))) << "the compiled table keeps its declarations";
}

TEST(CompileSubtreeClass, NestedCompileOfTheSameDefinitionIsRefused)
{
	UBtDefinition* Definition = NewDefinition();
	UBtDefinition* Other = NewDefinition();
	// Starts as true so that the later check fails if Build never runs or the nested compile is
	// accepted.
	bool bNestedResult = true;
	FString ErrorSeenInside;
	auto Probe = std::make_shared<FBuildProbe>();
	Probe->Body = [&] {
		bNestedResult = Definition->Compile(Leaf("Nested"));
		ErrorSeenInside = Definition->GetLastError();
		// Other definitions can be compiled meanwhile.
		EXPECT_TRUE(Other->Compile(Leaf("Elsewhere")));
		return Leaf("Body");
	};

	ASSERT_TRUE(Definition->Compile(Sequence("Main", {UBtNodeDefinition::MakeNode(MakeSubtreeClass(TEXT("CompileReentrantSubtree"), Probe), FName("Sub"))})));
	EXPECT_FALSE(bNestedResult);
	EXPECT_EQ(ErrorSeenInside, "Cannot compile a sealed definition or reenter compilation.");
	// The outer compile does not empty the refusal's text again.
	EXPECT_EQ(Definition->GetLastError(), "Cannot compile a sealed definition or reenter compilation.");
	// Main, Sub and its body. The refused nested compile neither added an occurrence nor disturbed
	// the outer table.
	EXPECT_EQ(Definition->GetOccurrenceCount(), 3);
	EXPECT_TRUE(Other->IsCompiled());
	EXPECT_EQ(Other->GetOccurrencePath(0), "Elsewhere");
}
