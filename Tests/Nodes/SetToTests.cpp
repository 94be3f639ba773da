/*
 * These tests pin how a SetTo node validates its Source and Destination inputs and how it copies
 * one value between them. Declarations built by the SetTo helper go either to the compiler, where
 * the error text is checked, or into FSetToRun, which starts a tree, ticks it once and reads the
 * outcome. The context's delta time doubles as the storage that a successful write changes, so it
 * must be read after the tick and before another one. The last test takes the same copy through
 * the parameters of a subtree.
 */
#include "BtTestNodes.h"

#include "BtParameters.h"
#include "BtSubtreeDefinition.h"
#include "Nodes/BtSetTo.h"

#include <limits>

using namespace BtTest;

namespace
{
	const TCHAR* const SetToError = TEXT("SetTo requires Source and writable Destination providers of the same type.");

	/** A float slot that stores into the instance's context, where a game keeps its per-instance data. */
	class USetToTestFloatSlot : public UBtFloatSlot
	{
		DECLARE_CLASS(USetToTestFloatSlot, UBtFloatSlot, CLASS_None)

	public:
		USetToTestFloatSlot() = default;

		// The write reports success only when it had a context to store into. The method can be
		// const because the value goes into the context behind the pointer, so the slot object
		// itself holds no per-run state.
		bool EvaluateWrite_Implementation(const FBtProviderContext& Inputs, double Value) const override
		{
			if (Inputs.Context == nullptr)
			{
				return false;
			}
			Inputs.Context->DeltaTime = Value;
			return true;
		}
	};

	// A null argument leaves its input off the declaration altogether. This differs from calling
	// With with a null provider, which the direct check in the validation test does on purpose.
	UBtNodeDefinition* SetTo(UBtProvider* Source, UBtProvider* Destination)
	{
		UBtNodeDefinition* Node = TaskNode(TEXT("Root"), UBtSetTo::StaticClass());
		Node = Source != nullptr ? Node->With(FName(TEXT("Source")), Source) : Node;
		return Destination != nullptr ? Node->With(FName(TEXT("Destination")), Destination) : Node;
	}

	/** The value kept in the context by USetToTestFloatSlot; the context's own delta time is overwritten by every tick. */
	struct FSetToRun
	{
		FTree Tree;
		EBtResult Result = EBtResult::Running;
		double Stored = -1.0;

		bool Run(UBtNodeDefinition* Root)
		{
			if (!Tree.Start(Root))
			{
				return false;
			}
			// The tick replaces this value with 0.125, so a Stored value of 0.125 means that the
			// tick ran and no write landed, while any other value came from the Destination.
			Tree.Context->DeltaTime = -1.0;
			// Tick sets the context's delta time before the tree runs; a write lands after it.
			Tree->Tick(0.125);
			Stored = Tree.Context->DeltaTime;
			// Index 0 is the root: the SetTo node itself in the direct cases, the subtree call in
			// the subtree test.
			Result = Tree->GetResult(0);
			return true;
		}
	};
}

TEST(SetTo, ValidationRequiresBothInputsAWritableDestinationAndOneFamily)
{
	struct FCase
	{
		const char* Name;
		UBtProvider* Source;
		UBtProvider* Destination;
	};
	// The first two rows leave out one input, the third gives a constant that cannot be written,
	// and the last pairs two families. They share one message, so the error does not tell which
	// rule was broken.
	const FCase Cases[] = {
		{"no source", nullptr, NewObject<USetToTestFloatSlot>(GetTransientPackage())},
		{"no destination", UBtFloatProvider::Constant(1.0), nullptr},
		{"read-only destination", UBtFloatProvider::Constant(1.0), UBtFloatProvider::Constant(2.0)},
		{"int source into a float slot", UBtIntProvider::Constant(1), NewObject<USetToTestFloatSlot>(GetTransientPackage())},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		TStrongObjectPtr<UBtDefinition> Definition(NewObject<UBtDefinition>());
		EXPECT_FALSE(Definition->Compile(SetTo(Case.Source, Case.Destination)));
		// The compiler puts the label of the failing node in front of the node's own message.
		EXPECT_EQ(Definition->GetLastError(), FString(TEXT("Root: ")) + SetToError);
	}

	// Inputs set to null never reach the class default through the compiler; asked directly, it refuses them too.
	const UBtSetTo* Default = GetDefault<UBtSetTo>();
	FString Error;
	EXPECT_FALSE(Default->ValidateDeclaration(TaskNode(TEXT("Root"), UBtSetTo::StaticClass())->With(FName(TEXT("Source")), nullptr)->With(FName(TEXT("Destination")), NewObject<UBtFloatSlot>(GetTransientPackage())), Error));
	EXPECT_EQ(Error, SetToError);
	Error.Reset();
	// Validation accepts a plain UBtFloatSlot although writing to one fails at run time, as the
	// next test shows: the declaration check looks at the kind of provider, not at whether it has
	// storage.
	EXPECT_TRUE(Default->ValidateDeclaration(SetTo(UBtFloatProvider::Constant(1.0), NewObject<UBtFloatSlot>(GetTransientPackage())), Error));
	EXPECT_TRUE(Error.IsEmpty());
}

TEST(SetTo, CopiesOnceAtEntryAndFinishesAtOnce)
{
	constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
	struct FCase
	{
		const char* Name;
		UBtProvider* Source;
		UBtProvider* Destination;
		EBtResult Result;
		double Stored;
		FLines Accesses;
	};
	// The rows follow the order read, then write. A failed read ends the node with Failure and
	// leaves no ProviderWrite line, and a failed write keeps the value that was read in its trace
	// line. Both failures leave Stored at the tick's 0.125.
	const FCase Cases[] = {
		{"into a storing slot", UBtFloatProvider::Constant(2.5), NewObject<USetToTestFloatSlot>(GetTransientPackage()), EBtResult::Success, 2.5,
			{TEXT("ProviderRead Root Success: EBtTraceKind::Enter: BtFloatProvider = 2.500000"), TEXT("ProviderWrite Root Success: EBtTraceKind::Enter: SetToTestFloatSlot = 2.500000")}},
		{"into a slot without storage", UBtFloatProvider::Constant(2.5), NewObject<UBtFloatSlot>(GetTransientPackage()), EBtResult::Failure, 0.125,
			{TEXT("ProviderRead Root Success: EBtTraceKind::Enter: BtFloatProvider = 2.500000"), TEXT("ProviderWrite Root Failure: EBtTraceKind::Enter: BtFloatSlot = 2.500000")}},
		{"from a source that fails its read", UBtFloatProvider::Constant(NaN), NewObject<USetToTestFloatSlot>(GetTransientPackage()), EBtResult::Failure, 0.125,
			{TEXT("ProviderRead Root Failure: EBtTraceKind::Enter: BtFloatProvider = Read failed")}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FSetToRun Run;
		ASSERT_TRUE(Run.Run(SetTo(Case.Source, Case.Destination)));
		EXPECT_EQ(Run.Result, Case.Result);
		// The node is complete after a single tick even when it failed, so it does not retry a
		// refused read or write.
		EXPECT_EQ(Run.Tree->GetPhase(0), EBtPhase::Complete);
		EXPECT_DOUBLE_EQ(Run.Stored, Case.Stored);
		EXPECT_EQ(Run.Tree.TraceLines({EBtTraceKind::ProviderRead, EBtTraceKind::ProviderWrite}), Case.Accesses);
	}
}

TEST(SetTo, InsideASubtreeCopiesFromAnInputIntoAnInOutParameter)
{
	UBtSubtreeDefinition* Copy = UBtSubtreeDefinition::Create(FName(TEXT("Copy")));
	// The parameter objects returned here serve twice: as the node's inputs inside the subtree and
	// as the keys that Bind uses at the call.
	UBtFloatProvider* From = Copy->Parameters->FloatInput(FName(TEXT("From")));
	UBtFloatSlot* To = Copy->Parameters->FloatInOut(FName(TEXT("To")));
	Copy->SetRoot(TaskNode(TEXT("Set"), UBtSetTo::StaticClass())->With(FName(TEXT("Source")), From)->With(FName(TEXT("Destination")), To));
	FSetToRun Run;
	// The constant 4.0 enters through From, and the write to To must reach the bound slot of the
	// caller for Stored to become 4.0.
	ASSERT_TRUE(Run.Run(UBtNodeDefinition::MakeCall(Copy)->Bind(From, UBtFloatProvider::Constant(4.0))->Bind(To, NewObject<USetToTestFloatSlot>(GetTransientPackage()))));
	EXPECT_EQ(Run.Result, EBtResult::Success);
	EXPECT_DOUBLE_EQ(Run.Stored, 4.0);
}
