// Sealing: a successful compile seals every declaration, subtree definition and schema it used;
// a failed one seals nothing and stores no body.

#include "CompileTestSupport.h"

#include <gtest/gtest.h>

using namespace CompileTest;

namespace
{
	/** A tree that uses every kind of sealable object: a call with a schema, a subtree class and a global. */
	struct FSealableTree
	{
		FIntSubtree Attack;
		UBtNodeDefinition* AttackBody = nullptr;
		UBtNodeDefinition* AttackLeaf = nullptr;
		std::shared_ptr<FBuildProbe> Probe = std::make_shared<FBuildProbe>();
		UBtNodeDefinition* BuiltBody = nullptr;
		UBtNodeDefinition* SubtreeNode = nullptr;
		UBtNodeDefinition* Root = nullptr;
		UBtNodeDefinition* Global = nullptr;

		FSealableTree(const TCHAR* SubtreeClassName)
		{
			Attack = MakeIntSubtree("Attack");
			AttackLeaf = Leaf("Hit")->With(FName("Power"), Attack.Value);
			AttackBody = Sequence("Strike", {AttackLeaf});
			Attack.Definition->SetRoot(AttackBody);
			Probe->Body = [this] { return BuiltBody = Leaf("Inner"); };
			SubtreeNode = UBtNodeDefinition::MakeNode(MakeSubtreeClass(SubtreeClassName, Probe), FName("Sub"));
			Root = Sequence("Main", {UBtNodeDefinition::MakeCall(Attack.Definition)->Bind(Attack.Value, Int(1)), SubtreeNode});
			Global = Leaf("Global");
		}

		TArray<UBtNodeDefinition*> Declarations() const
		{
			return {Root, Root->GetChild(0), AttackBody, AttackLeaf, SubtreeNode, BuiltBody, Global};
		}
	};
}

TEST(CompileSeal, SuccessSealsEverythingUsed)
{
	FSealableTree Tree(TEXT("CompileSealSuccessSubtree"));
	UBtDefinition* Definition = NewDefinition();
	ASSERT_TRUE(Definition->CompileWithGlobals(Tree.Root, {Tree.Global})) << Definition->GetLastError();

	for (UBtNodeDefinition* Declaration : Tree.Declarations())
	{
		ASSERT_NE(Declaration, nullptr);
		EXPECT_TRUE(Declaration->IsSealed()) << Declaration->GetName();
	}
	EXPECT_EQ(Tree.SubtreeNode->GetSubtreeRoot(), Tree.BuiltBody);
	EXPECT_TRUE(Tree.Attack.Definition->IsSealed());
	EXPECT_TRUE(Tree.Attack.Definition->Parameters->IsSealed());

	// Sealed objects refuse changes without recording an error.
	EXPECT_FALSE(Tree.Attack.Definition->TrySetRoot(Leaf("Other")));
	EXPECT_EQ(Tree.Attack.Definition->GetRoot(), Tree.AttackBody);
	EXPECT_EQ(Tree.Attack.Definition->Parameters->IntInput(FName("More")), nullptr);
	EXPECT_EQ(Tree.Attack.Definition->Parameters->GetLastError(), "");
	EXPECT_EQ(Tree.Root->AddChild(Leaf("Late")), nullptr);
	EXPECT_EQ(Tree.Root->AddClass(UCompileTestTask::StaticClass()), nullptr);
	EXPECT_EQ(Tree.Root->GetChildCount(), 2);

	// Copies start unsealed and share the sealed children, so they compile into another definition.
	UBtNodeDefinition* Copy = Tree.Root->With(FName("Extra"), Int(2));
	EXPECT_FALSE(Copy->IsSealed());
	EXPECT_EQ(Copy->GetChild(1), Tree.SubtreeNode);
	UBtDefinition* Second = NewDefinition();
	EXPECT_TRUE(Second->Compile(Copy)) << Second->GetLastError();
	EXPECT_EQ(Tree.Probe->Calls, 1);
}

TEST(CompileSeal, FailureSealsNothingAndStoresNoBody)
{
	FSealableTree Tree(TEXT("CompileSealFailureSubtree"));
	UBtDefinition* Definition = NewDefinition();
	// The whole root tree compiles before the missing global fails the compile.
	ASSERT_FALSE(Definition->CompileWithGlobals(Tree.Root, {Tree.Global, nullptr}));
	EXPECT_EQ(Definition->GetLastError(), "Globals/1: Missing node declaration.");
	EXPECT_EQ(Tree.Probe->Calls, 1);

	for (UBtNodeDefinition* Declaration : Tree.Declarations())
	{
		ASSERT_NE(Declaration, nullptr);
		EXPECT_FALSE(Declaration->IsSealed()) << Declaration->GetName();
	}
	EXPECT_EQ(Tree.SubtreeNode->GetSubtreeRoot(), nullptr);
	EXPECT_FALSE(Tree.Attack.Definition->IsSealed());
	EXPECT_FALSE(Tree.Attack.Definition->Parameters->IsSealed());
	EXPECT_TRUE(Definition->GetGlobalOccurrences().IsEmpty());

	// Still open for changes.
	EXPECT_NE(Tree.Root->AddChild(Leaf("Late")), nullptr);
	EXPECT_TRUE(Tree.Attack.Definition->TrySetRoot(Tree.AttackBody));
	EXPECT_NE(Tree.Attack.Definition->Parameters->IntInput(FName("More"), Int(0)), nullptr);
}

TEST(CompileSeal, DefinitionNotCalledStaysUnsealed)
{
	FIntSubtree Attack = MakeIntSubtree("Attack");
	UBtNodeDefinition* Body = Leaf("Swing");
	Attack.Definition->SetRoot(Body);

	// Its body is placed directly, not through a call.
	UBtDefinition* Definition = NewDefinition();
	ASSERT_TRUE(Definition->Compile(Sequence("Main", {Body})));
	EXPECT_TRUE(Body->IsSealed());
	EXPECT_FALSE(Attack.Definition->IsSealed());
	EXPECT_FALSE(Attack.Definition->Parameters->IsSealed());
	EXPECT_TRUE(Attack.Definition->TrySetRoot(Body));
}
