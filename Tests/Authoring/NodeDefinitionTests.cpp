/*
 * Checks the builder API of UBtNodeDefinition on its own, with no compile step. The Make functions
 * create declarations; AddChild and AddClass change the receiver and hand it back, while With,
 * WithOptional, Guard, Bind and Uninterruptible return a changed copy. Bad names and missing
 * definitions do not stop a build: they are recorded as a configuration error on the returned
 * declaration, and later copies carry it along. Null comes back when a node cannot take children,
 * or when a builder is called off the game thread.
 */
#include "BtNodeDefinition.h"

#include "BtGuard.h"
#include "BtSubtree.h"
#include "BtSubtreeDefinition.h"
#include "BtTask.h"
#include "Controls/BtBuiltinControls.h"
#include "Providers/BtValueProviders.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
	// One small class per base, so that MakeNode can be shown a task, a subtree and a class that
	// is no runtime node. The expected default labels below are these class names without the
	// leading U.
	class UNodeDefTestTask : public UBtTask
	{
		DECLARE_CLASS(UNodeDefTestTask, UBtTask, CLASS_None)

	public:
		UNodeDefTestTask() = default;
	};

	class UNodeDefTestSubtree : public UBtSubtree
	{
		DECLARE_CLASS(UNodeDefTestSubtree, UBtSubtree, CLASS_None)

	public:
		UNodeDefTestSubtree() = default;
	};

	class UNodeDefTestGuard : public UBtGuard
	{
		DECLARE_CLASS(UNodeDefTestGuard, UBtGuard, CLASS_None)

	public:
		UNodeDefTestGuard() = default;
	};

	const FName Label(TEXT("Label"));
}

// MakeNode returns a declaration even for a null or unsuitable class, so callers cannot use a null
// check to detect a bad class.
TEST(NodeDefinition, MakeNodeClassifiesTheClassAndDefaultsTheLabel)
{
	struct FCase
	{
		const char* Name;
		UClass* Class;
		FName GivenLabel;
		EBtNodeKind Kind;
		// Hides the file-level Label inside the struct only. The table below is outside it, so a
		// bare Label there still means the constant.
		FName Label;
	};
	// The last two rows fall back to kind Task, so that kind alone does not prove the class is a
	// task. The guard row also ends with no label: the default name is lent to recognised classes,
	// not to whatever class was passed.
	const FCase Cases[] = {
		{"task", UNodeDefTestTask::StaticClass(), NAME_None, EBtNodeKind::Task, FName(TEXT("NodeDefTestTask"))},
		{"task with label", UNodeDefTestTask::StaticClass(), Label, EBtNodeKind::Task, Label},
		{"subtree before control", UNodeDefTestSubtree::StaticClass(), NAME_None, EBtNodeKind::Subtree, FName(TEXT("NodeDefTestSubtree"))},
		{"built-in control", UBtControl_Sequence::StaticClass(), NAME_None, EBtNodeKind::Control, FName(TEXT("BtControl_Sequence"))},
		{"null class", nullptr, Label, EBtNodeKind::Task, Label},
		{"not a runtime node", UNodeDefTestGuard::StaticClass(), NAME_None, EBtNodeKind::Task, NAME_None},
	};
	for (const FCase& Case : Cases)
	{
		// Every row runs through the same assertions, so the row name is what identifies a failing
		// case.
		SCOPED_TRACE(Case.Name);
		const UBtNodeDefinition* Declaration = UBtNodeDefinition::MakeNode(Case.Class, Case.GivenLabel);
		ASSERT_NE(Declaration, nullptr);
		EXPECT_EQ(Declaration->GetKind(), Case.Kind);
		EXPECT_EQ(Declaration->GetLabel(), Case.Label);
		// The class is stored as given, even in the guard row where it does not fit the Task kind.
		EXPECT_EQ(Declaration->GetNodeClass().Get(), Case.Class);
		EXPECT_EQ(Declaration->GetOuter(), GetTransientPackage());
		EXPECT_FALSE(Declaration->IsSealed());
	}
}

TEST(NodeDefinition, ScriptClassesLendTheirOwnNameAsLabel)
{
	// The script class derives from a native task that has its own name, which shows that the
	// label comes from the class passed in and not from its parent.
	UClass* Script = FScriptClassBuilder(TEXT("OpenDoorTask"), UNodeDefTestTask::StaticClass()).Build();
	ASSERT_NE(Script, nullptr);
	EXPECT_EQ(UBtNodeDefinition::MakeNode(Script, NAME_None)->GetLabel(), FName(TEXT("OpenDoorTask")));
}

TEST(NodeDefinition, MakeCollectionPicksTheBuiltInClassOfEachKind)
{
	// The last five rows have no built-in class, yet still yield a declaration with the requested
	// kind. Value 21 is one past the highest collection kind, so an out-of-range kind is also kept
	// as it is.
	const std::pair<EBtNodeKind, UClass*> Cases[] = {
		{EBtNodeKind::Selector, UBtControl_Selector::StaticClass()},
		{EBtNodeKind::Sequence, UBtControl_Sequence::StaticClass()},
		{EBtNodeKind::ParallelAll, UBtControl_ParallelAll::StaticClass()},
		{EBtNodeKind::Every, UBtControl_Every::StaticClass()},
		{EBtNodeKind::Wait, UBtControl_Wait::StaticClass()},
		{EBtNodeKind::Timeout, UBtControl_Timeout::StaticClass()},
		{EBtNodeKind::Cooldown, UBtControl_CooldownAfterCompletion::StaticClass()},
		{EBtNodeKind::Repeat, UBtControl_Repeat::StaticClass()},
		{EBtNodeKind::Retry, UBtControl_Retry::StaticClass()},
		{EBtNodeKind::ForceSuccess, UBtControl_ForceSuccess::StaticClass()},
		{EBtNodeKind::ForceFailure, UBtControl_ForceFailure::StaticClass()},
		{EBtNodeKind::MainWithCompanions, UBtControl_MainWithCompanions::StaticClass()},
		{EBtNodeKind::Services, UBtControl_Services::StaticClass()},
		{EBtNodeKind::Random, UBtControl_Random::StaticClass()},
		{EBtNodeKind::WeightedRandom, UBtControl_WeightedRandom::StaticClass()},
		{EBtNodeKind::Recover, UBtControl_Recover::StaticClass()},
		{EBtNodeKind::Resource, UBtControl_Resource::StaticClass()},
		{EBtNodeKind::Invalid, nullptr},
		{EBtNodeKind::Task, nullptr},
		{EBtNodeKind::Subtree, nullptr},
		{EBtNodeKind::Control, nullptr},
		{static_cast<EBtNodeKind>(21), nullptr},
	};
	for (const auto& [Kind, Class] : Cases)
	{
		const UBtNodeDefinition* Declaration = UBtNodeDefinition::MakeCollection(Kind, NAME_None);
		EXPECT_EQ(Declaration->GetKind(), Kind) << int(Kind);
		EXPECT_EQ(Declaration->GetNodeClass().Get(), Class) << int(Kind);
		EXPECT_TRUE(Declaration->GetLabel().IsNone()) << "collections get no default label";
	}
}

TEST(NodeDefinition, CollectionKindsAreTwoToTwentyExceptSubtree)
{
	// The counter is wider than a byte on purpose: an 8-bit one would wrap from 255 to 0 and the
	// loop would never end. Of the nineteen values from 2 to 20, leaving out 5 gives eighteen
	// accepted kinds.
	for (int32 Value = 0; Value <= 255; ++Value)
	{
		const bool bExpected = Value >= 2 && Value <= 20 && Value != 5;
		EXPECT_EQ(UBtNodeDefinition::IsCollectionKind(static_cast<EBtNodeKind>(Value)), bExpected) << Value;
	}
}

TEST(NodeDefinition, MakeCallTakesTheDefinitionLabelOrRecordsTheMissingDefinition)
{
	UBtSubtreeDefinition* Attack = UBtSubtreeDefinition::Create(FName(TEXT("Attack")));
	const UBtNodeDefinition* Call = UBtNodeDefinition::MakeCall(Attack);
	// Nodes made from a subtree class have this kind too. A call is told apart by its shared
	// subtree and its null node class.
	EXPECT_EQ(Call->GetKind(), EBtNodeKind::Subtree);
	EXPECT_EQ(Call->GetLabel(), FName(TEXT("Attack")));
	EXPECT_EQ(Call->GetSharedSubtree(), Attack);
	EXPECT_EQ(Call->GetNodeClass().Get(), nullptr);
	EXPECT_TRUE(Call->GetConfigurationError().IsEmpty());

	const UBtNodeDefinition* Broken = UBtNodeDefinition::MakeCall(nullptr);
	EXPECT_TRUE(Broken->GetLabel().IsNone());
	EXPECT_EQ(Broken->GetConfigurationError(), FString(TEXT("Missing shared subtree definition.")));
}

TEST(NodeDefinition, OnlyCollectionsAcceptChildrenAndNullSlotsCount)
{
	UBtNodeDefinition* Leaf = UBtNodeDefinition::MakeNode(UNodeDefTestTask::StaticClass(), NAME_None);
	UBtNodeDefinition* Sequence = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, Label);
	UBtNodeDefinition* UserControl = UBtNodeDefinition::MakeCollection(EBtNodeKind::Control, Label);

	EXPECT_EQ(Sequence->AddChild(Leaf), Sequence);
	// A null child takes up a slot, so later children keep their positions: the class added next
	// lands at index 2, not 1.
	EXPECT_EQ(Sequence->AddChild(nullptr), Sequence);
	EXPECT_EQ(Sequence->AddClass(UNodeDefTestTask::StaticClass()), Sequence);
	EXPECT_EQ(UserControl->AddChild(Leaf), UserControl);
	EXPECT_EQ(Sequence->GetChildCount(), 3);
	EXPECT_EQ(Sequence->GetChild(0), Leaf);
	EXPECT_EQ(Sequence->GetChild(1), nullptr);
	EXPECT_EQ(Sequence->GetChild(2)->GetLabel(), FName(TEXT("NodeDefTestTask")));
	// Out-of-range indices answer null just like the empty slot at 1, so only the child count
	// tells the two apart.
	EXPECT_EQ(Sequence->GetChild(-1), nullptr);
	EXPECT_EQ(Sequence->GetChild(3), nullptr);

	// Tasks, subtree class nodes and calls all refuse children, and the counts below confirm that
	// a refusal adds nothing.
	EXPECT_EQ(Leaf->AddChild(Leaf), nullptr);
	EXPECT_EQ(UBtNodeDefinition::MakeNode(UNodeDefTestSubtree::StaticClass(), NAME_None)->AddClass(UNodeDefTestTask::StaticClass()), nullptr);
	UBtNodeDefinition* Call = UBtNodeDefinition::MakeCall(UBtSubtreeDefinition::Create(Label));
	EXPECT_EQ(Call->AddChild(Leaf), nullptr);
	EXPECT_EQ(Call->GetChildCount(), 0);
	EXPECT_EQ(Leaf->GetChildCount(), 0);
}

TEST(NodeDefinition, CopyingBuildersNeverChangeTheReceiver)
{
	UBtNodeDefinition* Original = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, Label);
	UBtNodeDefinition* Child = UBtNodeDefinition::MakeNode(UNodeDefTestTask::StaticClass(), NAME_None);
	Original->AddChild(Child);
	UBtProvider* Speed = UBtFloatProvider::Constant(2.0);
	UBtProvider* Parameter = UBtIntProvider::Constant(1);

	// Each step copies the previous result, so the final pointer must be kept; dropping a return
	// value loses that change. The null guard keeps its slot, and Bind stores a float value
	// against an int parameter.
	UBtNodeDefinition* Copy = Original->With(FName(TEXT("Speed")), Speed)
								  ->Guard(UNodeDefTestGuard::StaticClass())
								  ->Guard(nullptr)
								  ->Bind(Parameter, Speed)
								  ->Uninterruptible(FString(TEXT("landing")));
	ASSERT_NE(Copy, Original);
	EXPECT_EQ(Copy->GetProvider(FName(TEXT("speed"))), Speed) << "input names compare case-insensitively";
	ASSERT_EQ(Copy->GetGuards().Num(), 2);
	EXPECT_EQ(Copy->GetGuards()[0].Get(), UNodeDefTestGuard::StaticClass());
	EXPECT_EQ(Copy->GetGuards()[1].Get(), nullptr);
	ASSERT_EQ(Copy->GetBindings().Num(), 1);
	EXPECT_EQ(Copy->GetBindings()[0].Parameter, Parameter);
	EXPECT_EQ(Copy->GetBindings()[0].Value, Speed);
	// Bind alone sets no caller scope, so the binding still holds -1.
	EXPECT_EQ(Copy->GetBindings()[0].CallerScope, -1);
	EXPECT_TRUE(Copy->IsUninterruptible());
	EXPECT_EQ(Copy->GetProtectionReason(), FString(TEXT("landing")));
	EXPECT_EQ(Copy->GetKind(), EBtNodeKind::Sequence);
	EXPECT_EQ(Copy->GetLabel(), Label);
	EXPECT_EQ(Copy->GetChild(0), Child) << "copies are one level deep";

	EXPECT_EQ(Original->GetProvider(FName(TEXT("Speed"))), nullptr);
	EXPECT_TRUE(Original->GetGuards().IsEmpty());
	EXPECT_TRUE(Original->GetBindings().IsEmpty());
	EXPECT_FALSE(Original->IsUninterruptible());

	// A parent copied before AddChild keeps the children it had.
	Original->AddChild(Child);
	// The child list is copied but the children are shared. Adding the same child again takes the
	// original to 2 and leaves the copy at 1; a duplicate child is accepted.
	EXPECT_EQ(Copy->GetChildCount(), 1);
	EXPECT_EQ(Original->GetChildCount(), 2);
}

TEST(NodeDefinition, WithRecordsBadNamesOnTheCopyAndKeepsPositions)
{
	UBtNodeDefinition* Node = UBtNodeDefinition::MakeNode(UNodeDefTestTask::StaticClass(), NAME_None);
	UBtProvider* P1 = UBtIntProvider::Constant(1);
	UBtProvider* P2 = UBtIntProvider::Constant(2);
	UBtProvider* P3 = UBtIntProvider::Constant(3);
	const FString Error(TEXT("Node input names must be nonempty and unique."));

	const UBtNodeDefinition* Unnamed = Node->With(NAME_None, P1);
	EXPECT_EQ(Unnamed->GetConfigurationError(), Error);
	EXPECT_TRUE(Node->GetConfigurationError().IsEmpty());

	// The third name equals the first, since case is ignored. The inputs go from A=1, B=2 to A=3,
	// B=2: the error is recorded, yet the new provider still replaces the old one.
	const UBtNodeDefinition* Repeated = Node->With(FName(TEXT("A")), P1)->With(FName(TEXT("B")), P2)->With(FName(TEXT("a")), P3);
	EXPECT_EQ(Repeated->GetConfigurationError(), Error);
	ASSERT_EQ(Repeated->GetInputs().Num(), 2);
	auto It = Repeated->GetInputs().begin();
	// Name comparison ignores case, so this holds whichever spelling the map kept.
	EXPECT_EQ(It->Key, FName(TEXT("A")));
	EXPECT_EQ(It->Value, P3) << "a repeated name replaces the provider in its first position";

	const UBtNodeDefinition* StillBroken = Unnamed->With(FName(TEXT("C")), P2);
	EXPECT_EQ(StillBroken->GetConfigurationError(), Error) << "the error travels with later copies";

	// A null provider under a valid name is stored and counts as an input without any error,
	// unlike WithOptional, which drops it.
	const UBtNodeDefinition* NullProvider = Node->With(FName(TEXT("Empty")), nullptr);
	EXPECT_TRUE(NullProvider->GetConfigurationError().IsEmpty());
	EXPECT_EQ(NullProvider->GetInputs().Num(), 1);
}

TEST(NodeDefinition, WithOptionalSkipsMissingProviders)
{
	UBtNodeDefinition* Node = UBtNodeDefinition::MakeNode(UNodeDefTestTask::StaticClass(), NAME_None);
	// The missing provider is dealt with before the name is judged, so even an empty name leaves
	// no error. The result is still a new copy, not the receiver.
	const UBtNodeDefinition* Skipped = Node->WithOptional(NAME_None, nullptr);
	ASSERT_NE(Skipped, Node);
	EXPECT_TRUE(Skipped->GetConfigurationError().IsEmpty());
	EXPECT_TRUE(Skipped->GetInputs().IsEmpty());
	EXPECT_EQ(Node->WithOptional(NAME_None, UBtIntProvider::Constant(1))->GetConfigurationError(),
		FString(TEXT("Node input names must be nonempty and unique.")));
}

TEST(NodeDefinition, OffTheGameThreadEveryEntryPointAnswersNeutrally)
{
	// Everything the thread needs is built here first, because the builders return null on any
	// other thread.
	UBtNodeDefinition* Sequence = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, Label);
	Sequence->AddChild(UBtNodeDefinition::MakeNode(UNodeDefTestTask::StaticClass(), NAME_None));
	const UBtNodeDefinition* Guarded = Sequence->Guard(UNodeDefTestGuard::StaticClass());
	UClass* TaskClass = UNodeDefTestTask::StaticClass();
	// Capturing by reference works because join runs at once, keeping these locals alive until the
	// thread ends.
	std::thread([&] {
		EXPECT_EQ(UBtNodeDefinition::MakeNode(TaskClass, Label), nullptr);
		EXPECT_EQ(UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, Label), nullptr);
		EXPECT_EQ(Sequence->AddChild(nullptr), nullptr);
		EXPECT_EQ(Sequence->With(Label, nullptr), nullptr);
		// The sequence really has one child and Guarded one guard; zero and empty are the neutral
		// answers, so a reader on another thread cannot tell them from real ones.
		EXPECT_EQ(Sequence->GetChildCount(), 0);
		EXPECT_EQ(Sequence->GetChild(0), nullptr);
		EXPECT_EQ(Sequence->GetKind(), EBtNodeKind::Invalid);
		EXPECT_FALSE(UBtNodeDefinition::IsCollectionKind(EBtNodeKind::Sequence));
		// On the game thread the same call returns a declaration carrying an error; here there is
		// no object at all.
		EXPECT_EQ(UBtNodeDefinition::MakeCall(nullptr), nullptr);
		EXPECT_EQ(Sequence->Guard(nullptr), nullptr);
		EXPECT_TRUE(Guarded->GetGuards().IsEmpty());
		EXPECT_TRUE(Sequence->GetLabel().IsNone());
	}).join();
	// Still 1: the AddChild(nullptr) made on the thread was refused, otherwise its empty slot
	// would have raised the count to 2.
	EXPECT_EQ(Sequence->GetChildCount(), 1);
}
