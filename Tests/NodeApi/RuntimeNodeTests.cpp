/*
 * Calls node, guard, control and subtree objects directly, with no tree instance behind them, to
 * pin down what their wrapper functions answer on their own. Empty native subclasses show the
 * defaults, and classes made with FScriptClassBuilder show that an overridden event wins while the
 * others fall through to the native class. The remaining tests cover the look-up of the world
 * through a context's owner, including owners that lead back to the context, and the neutral
 * answers of nodes that are unbound or asked off the game thread.
 */
#include "BtContext.h"
#include "BtControl.h"
#include "BtEvent.h"
#include "BtGuard.h"
#include "BtNodeDefinition.h"
#include "BtRuntimeNode.h"
#include "BtSubtree.h"
#include "BtTask.h"

#include "Engine/World.h"
#include "GameFramework/Actor.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
	// Overrides nothing, so whatever it answers is the native default inherited from UBtTask or
	// its bases.
	class URuntimeNodeTestTask : public UBtTask
	{
		DECLARE_CLASS(URuntimeNodeTestTask, UBtTask, CLASS_None)

	public:
		URuntimeNodeTestTask() = default;
	};

	/** A native task that finishes at once, to show native overrides survive script subclasses. */
	class URuntimeNodeTestInstantTask : public UBtTask
	{
		DECLARE_CLASS(URuntimeNodeTestInstantTask, UBtTask, CLASS_None)

	public:
		URuntimeNodeTestInstantTask() = default;

		// Replaces the native body behind Enter. Callers use the Enter wrapper, which comes here
		// when no script class overrides the event.
		EBtResult Enter_Implementation() override { return EBtResult::Success; }
	};

	class URuntimeNodeTestGuard : public UBtGuard
	{
		DECLARE_CLASS(URuntimeNodeTestGuard, UBtGuard, CLASS_None)

	public:
		URuntimeNodeTestGuard() = default;
	};

	class URuntimeNodeTestControl : public UBtControl
	{
		DECLARE_CLASS(URuntimeNodeTestControl, UBtControl, CLASS_None)

	public:
		URuntimeNodeTestControl() = default;
	};

	class URuntimeNodeTestSubtree : public UBtSubtree
	{
		DECLARE_CLASS(URuntimeNodeTestSubtree, UBtSubtree, CLASS_None)

	public:
		URuntimeNodeTestSubtree() = default;
	};

	UBtContext* NewContext(UObject* Owner = nullptr)
	{
		// The transient package leads to no world, so Owner is the one route by which this context
		// can find one.
		UBtContext* Context = NewObject<UBtContext>(GetTransientPackage());
		Context->Owner = Owner;
		return Context;
	}

	/** A collection declaration with Count task children. */
	UBtNodeDefinition* DeclarationWithChildren(int32 Count)
	{
		// The kind has no part in the arity tests: the control under test counts the children of
		// whatever declaration it is handed. A Count of 0 gives an empty collection.
		UBtNodeDefinition* Declaration = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, FName(TEXT("Parent")));
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Declaration->AddChild(UBtNodeDefinition::MakeNode(URuntimeNodeTestTask::StaticClass(), NAME_None));
		}
		return Declaration;
	}
}

TEST(RuntimeNode, NativeDefaultsLetANodeRunUntilCancelled)
{
	URuntimeNodeTestTask* Node = NewObject<URuntimeNodeTestTask>(GetTransientPackage());
	// The preset text shows that a successful validation leaves Error as it was, instead of
	// clearing it.
	FString Error(TEXT("untouched"));
	EXPECT_TRUE(Node->ValidateDeclaration(nullptr, Error));
	EXPECT_EQ(Error, TEXT("untouched"));
	EXPECT_TRUE(Node->CanEnter());
	EXPECT_TRUE(Node->CanContinue());
	EXPECT_EQ(Node->Enter(), EBtResult::Running);
	EXPECT_EQ(Node->Tick(0.5), EBtResult::Running);
	EXPECT_TRUE(Node->Cancel(EBtExitReason::Cancelled));
	Node->OnEvent(FBtEvent());
	Node->Exit(EBtExitReason::Cancelled);
	// Entering again after Exit gives the same answer, so the defaults keep no state from the
	// earlier run.
	EXPECT_EQ(Node->Enter(), EBtResult::Running);
}

TEST(RuntimeNode, DefaultInitializeRefusesMissingContexts)
{
	URuntimeNodeTestTask* Node = NewObject<URuntimeNodeTestTask>(GetTransientPackage());
	EXPECT_FALSE(Node->Initialize(nullptr));
	UBtContext* Context = NewContext();
	EXPECT_TRUE(Node->Initialize(Context));
	// The pointer is still non-null after this, so the refusal below needs a validity check and
	// not just a null check.
	Context->MarkAsGarbage();
	EXPECT_FALSE(Node->Initialize(Context));
}

TEST(RuntimeNode, ScriptOverridesRunThroughTheWrappers)
{
	// The overrides hold a reference to this local array, so objects of the script class may be
	// called only while this test is running.
	TArray<FString> Calls;
	UClass* ScriptClass =
		FScriptClassBuilder(TEXT("RuntimeNodeTestScriptTask"), URuntimeNodeTestInstantTask::StaticClass())
			.Override(UBtRuntimeNode::ValidateDeclarationEvent,
				[](const UBtRuntimeNode&, const UBtNodeDefinition*, FString& Error)
				{
					Error = TEXT("script says no");
					return false;
				})
			.Override(UBtRuntimeNode::InitializeEvent, [&Calls](UBtRuntimeNode&, UBtContext* Context)
				{
					Calls.Add(Context == nullptr ? TEXT("Initialize(null)") : TEXT("Initialize"));
					return true;
				})
			.Override(UBtRuntimeNode::CanEnterEvent, [](const UBtRuntimeNode&) { return false; })
			.Override(UBtRuntimeNode::TickEvent, [&Calls](UBtRuntimeNode&, double DeltaTime)
				{
					// The format prints six decimals, so the Tick(0.25) below is logged as "Tick
					// 0.250000".
					Calls.Add(FString::Printf(TEXT("Tick %f"), DeltaTime));
					return EBtResult::Failure;
				})
			.Override(UBtRuntimeNode::CancelEvent, [](UBtRuntimeNode&, EBtExitReason Reason) { return Reason != EBtExitReason::Faulted; })
			.Override(UBtRuntimeNode::ExitEvent, [&Calls](UBtRuntimeNode&, EBtExitReason Reason)
				{ Calls.Add(UEnum::GetValueAsString(Reason)); })
			.Override(UBtRuntimeNode::OnEventEvent, [&Calls](UBtRuntimeNode&, const FBtEvent&) { Calls.Add(TEXT("OnEvent")); })
			.Build();
	ASSERT_NE(ScriptClass, nullptr);
	// The node is held as the base type, so the calls below reach the script through the base
	// class wrappers alone.
	UBtRuntimeNode* Node = NewObject<UBtRuntimeNode>(GetTransientPackage(), ScriptClass);
	ASSERT_NE(Node, nullptr);

	FString Error;
	EXPECT_FALSE(Node->ValidateDeclaration(nullptr, Error));
	EXPECT_EQ(Error, TEXT("script says no"));
	// The script accepts even a null context: only the native default refuses it.
	EXPECT_TRUE(Node->Initialize(nullptr));
	EXPECT_FALSE(Node->CanEnter());
	EXPECT_EQ(Node->Tick(0.25), EBtResult::Failure);
	// The override refuses Faulted and accepts other reasons, so this pair shows that the reason
	// gets through and that both answers come back.
	EXPECT_FALSE(Node->Cancel(EBtExitReason::Faulted));
	EXPECT_TRUE(Node->Cancel(EBtExitReason::Cancelled));
	Node->Exit(EBtExitReason::OwnerInvalidated);
	Node->OnEvent(FBtEvent());
	// The overrides of ValidateDeclaration, CanEnter and Cancel log nothing, so four entries are
	// left, in the order of the calls above.
	EXPECT_EQ(Calls, (TArray<FString>{TEXT("Initialize(null)"), TEXT("Tick 0.250000"), TEXT("EBtExitReason::OwnerInvalidated"), TEXT("OnEvent")}));

	// Events the script leaves alone reach the native class: its own override, else the base default.
	EXPECT_EQ(Node->Enter(), EBtResult::Success);
	EXPECT_TRUE(Node->CanContinue());
	// A native object of the parent class is untouched by the script's overrides.
	EXPECT_TRUE(NewObject<URuntimeNodeTestInstantTask>(GetTransientPackage())->CanEnter());
}

TEST(RuntimeNode, UnboundNodesAnswerNeutrally)
{
	URuntimeNodeTestTask* Node = NewObject<URuntimeNodeTestTask>(GetTransientPackage());
	EXPECT_EQ(Node->GetOccurrenceId(), -1);
	EXPECT_EQ(Node->GetContext(), nullptr);
	EXPECT_EQ(Node->GetDeclaration(), nullptr);
	EXPECT_EQ(Node->GetWorld(), nullptr);

	// Occurrence -1 and serial 0 mark inputs that belong to no callback; 0 would be a real
	// occurrence, the root.
	const FBtProviderContext Inputs = Node->GetInputs();
	EXPECT_EQ(Inputs.Occurrence, -1);
	EXPECT_EQ(Inputs.Scope, -1);
	EXPECT_EQ(Inputs.Context, nullptr);
	EXPECT_FALSE(Inputs.Instance.IsValid());
	EXPECT_EQ(Inputs.CallSerial, 0u);
	EXPECT_FALSE(Inputs.bReadOnly);

	const FBtActivationToken Token = Node->GetActivationToken();
	EXPECT_EQ(Token, FBtActivationToken());
	// The default token names occurrence -1, the unbound node's own: still refused.
	EXPECT_FALSE(Node->Complete(Token, EBtResult::Success));
	EXPECT_FALSE(Node->AcknowledgeCancellation(Token));
	EXPECT_FALSE(Node->SendEvent(FBtEvent()));
	// Neither call returns a value; they need only come back without an instance to record into.
	Node->RecordDebugTimer(FName(TEXT("Timer")), 1.0, 2.0);
	Node->RecordDebugValue(FName(TEXT("Value")), TEXT("text"));
}

TEST(RuntimeNode, WorldComesFromTheContextOwner)
{
	UWorld* World = NewObject<UWorld>(GetTransientPackage());
	AActor* Actor = NewObject<AActor>(World);
	UBtContext* Context = NewContext(Actor);
	EXPECT_EQ(Context->GetWorld(), World);

	struct FCase
	{
		const char* Name;
		std::function<void(UBtContext&)> Break;
	};
	// Take the two contexts owning each other: the first asks its owner, the second asks its own
	// owner, and that is the first again. The look-up has to notice that it is already under way
	// and give up with null.
	const FCase Cases[] = {
		{"no owner", [](UBtContext& Broken) { Broken.Owner = nullptr; }},
		{"context owns itself", [](UBtContext& Broken) { Broken.Owner = &Broken; }},
		{"garbage owner", [](UBtContext& Broken) { Broken.Owner->MarkAsGarbage(); }},
		// Asking these owners for their world asks the context again; the look-up must end.
		{"owner inside the context", [](UBtContext& Broken) { Broken.Owner = NewObject<AActor>(&Broken); }},
		{"owner two outers inside the context", [](UBtContext& Broken) { Broken.Owner = NewObject<AActor>(NewObject<AActor>(&Broken)); }},
		{"two contexts owning each other", [](UBtContext& Broken) { Broken.Owner = NewContext(&Broken); }},
		{"owner inside a context the context owns", [](UBtContext& Broken) { Broken.Owner = NewObject<AActor>(NewContext(&Broken)); }},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Each case gets an actor of its own, because one of them marks the owner as garbage, and
		// the shared Actor must stay valid to serve as the sound owner afterwards.
		UBtContext* Broken = NewContext(NewObject<AActor>(World));
		// The context's outer chain does not reach the world either: only the owner counts.
		Case.Break(*Broken);
		EXPECT_EQ(Broken->GetWorld(), nullptr);
		// A look-up that ended in a cycle leaves nothing behind: a sound owner is asked again.
		Broken->Owner = Actor;
		EXPECT_EQ(Broken->GetWorld(), World);
	}
}

TEST(Guard, DefaultsPassAndScriptOverridesSeeTheContext)
{
	// Guards are asked through their class default object, as a const pointer, so an answer can
	// depend on the context passed in but not on data of a separate guard object.
	const UBtGuard* Native = GetDefault<URuntimeNodeTestGuard>();
	UBtContext* Context = NewContext();
	EXPECT_TRUE(Native->CanEnter(Context));
	EXPECT_TRUE(Native->CanContinue(nullptr));

	UClass* ScriptClass = FScriptClassBuilder(TEXT("RuntimeNodeTestScriptGuard"), UBtGuard::StaticClass())
							  .Override(UBtGuard::CanEnterEvent, [](const UBtGuard&, UBtContext* Seen) { return Seen != nullptr && Seen->DeltaTime > 0.0; })
							  .Build();
	ASSERT_NE(ScriptClass, nullptr);
	const UBtGuard* Script = ScriptClass->GetDefaultObject<UBtGuard>();
	EXPECT_FALSE(Script->CanEnter(Context));
	// The script guard wants a DeltaTime above zero. The new context failed that test, and 0.05
	// passes it, so the script reads the live context. CanContinue is not overridden and still
	// passes by default.
	Context->DeltaTime = 0.05;
	EXPECT_TRUE(Script->CanEnter(Context));
	EXPECT_TRUE(Script->CanContinue(Context));
}

TEST(Control, DefaultsAndScriptOverrides)
{
	const URuntimeNodeTestControl* Native = GetDefault<URuntimeNodeTestControl>();
	EXPECT_EQ(Native->MinChildren, 0);
	EXPECT_EQ(Native->MaxChildren, 4096);
	EXPECT_FALSE(Native->bConcurrentChildren);
	EXPECT_TRUE(Native->ProbeChildren());
	EXPECT_EQ(Native->CheckStatus(), EBtResult::Running);
	// EvaluateChildren is not const, so it needs an object of its own; the other checks can use
	// the const default object.
	EXPECT_EQ(NewObject<URuntimeNodeTestControl>(GetTransientPackage())->EvaluateChildren(true), EBtResult::Running);

	// The override turns the flag into the result, true to Success and false to Failure, so the
	// two calls below show that bAllowWork arrives unchanged.
	UClass* ScriptClass = FScriptClassBuilder(TEXT("RuntimeNodeTestScriptControl"), UBtControl::StaticClass())
							  .Override(UBtControl::EvaluateChildrenEvent,
								  [](UBtControl&, bool bAllowWork) { return bAllowWork ? EBtResult::Success : EBtResult::Failure; })
							  .Override(UBtControl::CheckStatusEvent, [](const UBtControl&) { return EBtResult::Failure; })
							  .Build();
	ASSERT_NE(ScriptClass, nullptr);
	UBtControl* Script = NewObject<UBtControl>(GetTransientPackage(), ScriptClass);
	EXPECT_EQ(Script->EvaluateChildren(true), EBtResult::Success);
	EXPECT_EQ(Script->EvaluateChildren(false), EBtResult::Failure);
	EXPECT_EQ(Script->CheckStatus(), EBtResult::Failure);
	EXPECT_TRUE(Script->ProbeChildren());
}

TEST(Control, ValidateDeclarationChecksTheArity)
{
	struct FCase
	{
		const char* Name;
		int32 MinChildren;
		int32 MaxChildren;
		int32 ChildCount;
		bool bValid;
		const TCHAR* Error;
	};
	// The bounds are checked as well as the count: 0 children would fit 0..4097 or -1..2, yet both
	// are refused, because a maximum may not pass 4096 and a minimum may not be negative. With
	// 3..2 no count could fit. A refusal names the bounds as declared, whichever rule was broken.
	const FCase Cases[] = {
		{"exactly one", 1, 1, 1, true, TEXT("untouched")},
		{"one too many", 1, 1, 2, false, TEXT("Control requires 1..1 children.")},
		{"one too few", 2, 3, 1, false, TEXT("Control requires 2..3 children.")},
		{"no children allowed", 0, 4096, 0, true, TEXT("untouched")},
		{"maximum above the limit", 0, 4097, 0, false, TEXT("Control requires 0..4097 children.")},
		{"negative minimum", -1, 2, 0, false, TEXT("Control requires -1..2 children.")},
		{"maximum below minimum", 3, 2, 2, false, TEXT("Control requires 3..2 children.")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// The bounds live on the script class's default object, where the compiler reads them.
		const FString ClassName = FString::Printf(TEXT("RuntimeNodeTestArity_%d_%d_%d"), Case.MinChildren, Case.MaxChildren, Case.ChildCount);
		UClass* ScriptClass = FScriptClassBuilder(*ClassName, UBtControl::StaticClass())
								  .Defaults<UBtControl>([Case](UBtControl& Control)
									  {
										  Control.MinChildren = Case.MinChildren;
										  Control.MaxChildren = Case.MaxChildren;
									  })
								  .Build();
		ASSERT_NE(ScriptClass, nullptr);
		const UBtControl* Default = ScriptClass->GetDefaultObject<UBtControl>();
		// Confirms that the bounds reached the default object before the arity is judged by them.
		EXPECT_EQ(Default->MinChildren, Case.MinChildren);
		FString Error(TEXT("untouched"));
		EXPECT_EQ(Default->ValidateDeclaration(DeclarationWithChildren(Case.ChildCount), Error), Case.bValid);
		EXPECT_EQ(Error, Case.Error);
	}

	FString Error;
	// A control refuses a missing declaration with its arity message, although its minimum is 0,
	// whereas the plain task above accepts null.
	EXPECT_FALSE(GetDefault<URuntimeNodeTestControl>()->ValidateDeclaration(nullptr, Error));
	EXPECT_EQ(Error, TEXT("Control requires 0..4096 children."));
}

TEST(Subtree, BuildDefaultsToNoBodyAndScriptsDeclareOne)
{
	EXPECT_EQ(GetDefault<URuntimeNodeTestSubtree>()->Build(), nullptr);
	const UBtSubtree* Control = GetDefault<URuntimeNodeTestSubtree>();
	EXPECT_EQ(Control->MinChildren, 0);
	EXPECT_EQ(Control->MaxChildren, 4096);

	UBtNodeDefinition* Body = UBtNodeDefinition::MakeNode(URuntimeNodeTestTask::StaticClass(), NAME_None);
	// The override captures a raw pointer, which the garbage collector does not see, so this
	// reference keeps the body alive until Build is called.
	TStrongObjectPtr<UBtNodeDefinition> KeepBody(Body);
	UClass* ScriptClass = FScriptClassBuilder(TEXT("RuntimeNodeTestScriptSubtree"), UBtSubtree::StaticClass())
							  .Override(UBtSubtree::BuildEvent, [Body](const UBtSubtree&) { return Body; })
							  .Build();
	ASSERT_NE(ScriptClass, nullptr);
	// Build hands back the very object the script returned, not a copy.
	EXPECT_EQ(ScriptClass->GetDefaultObject<UBtSubtree>()->Build(), Body);
}

TEST(RuntimeNode, OffTheGameThreadQueriesAnswerNeutrally)
{
	UWorld* World = NewObject<UWorld>(GetTransientPackage());
	UBtContext* Context = NewContext(NewObject<AActor>(World));
	// The same query works on this thread, so the null that the other thread gets is due to the
	// thread.
	ASSERT_EQ(Context->GetWorld(), World);
	URuntimeNodeTestTask* Node = NewObject<URuntimeNodeTestTask>(GetTransientPackage());

	// The starting values are the opposite of the expected answers, so a variable the thread
	// failed to write would make its check fail.
	UWorld* ContextWorld = World;
	UWorld* NodeWorld = World;
	int32 Occurrence = 0;
	bool bSent = true;
	std::thread([&] {
		ContextWorld = Context->GetWorld();
		NodeWorld = Node->GetWorld();
		Occurrence = Node->GetOccurrenceId();
		bSent = Node->SendEvent(FBtEvent());
	}).join();
	EXPECT_EQ(ContextWorld, nullptr);
	EXPECT_EQ(NodeWorld, nullptr);
	EXPECT_EQ(Occurrence, -1);
	EXPECT_FALSE(bSent);
}
