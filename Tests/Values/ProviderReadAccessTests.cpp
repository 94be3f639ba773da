/*
 * Checks when an int provider may be read or resolved, by doing so from inside the callbacks of a
 * running behaviour tree. A test starts a tree whose task hands its callbacks to a lambda,
 * installs the lambda, then ticks. The lambda runs inside that tick, takes a context from
 * GetInputs and uses it as issued, altered, kept too long or from another tree. Results are
 * compared at once in the lambda, and the outcomes the instance recorded are compared after the
 * tick. The lambdas capture the test's locals by reference, so ticking has to stay within the test
 * body.
 */
#include "Containers/ArrayView.h"
#include "ProviderReadTestTask.h"

#include "GameFramework/Actor.h"

#include <functional>
#include <iterator>
#include <thread>

namespace
{
	// These texts are compared whole with what ResolveProvider and the trace report, so a change
	// of wording there has to be repeated here.
	const TCHAR* const ExpiredContext = TEXT("Expired or foreign provider context");
	const TCHAR* const AccessRefused = TEXT("Write forbidden in a pure check/read, or provider access budget exceeded");
	const TCHAR* const MissingProvider = TEXT("Missing provider or forwarding depth exceeded");
	const TCHAR* const CapabilityMismatch = TEXT(" -> Type or writable capability mismatch");

	/** An actor that runs a hook while it ends play, when it is being destroyed but not yet garbage. */
	class AProviderReadTestActor : public AActor
	{
		DECLARE_CLASS(AProviderReadTestActor, AActor, CLASS_None)

	public:
		AProviderReadTestActor() = default;

		std::function<void()> OnEndPlay;

		void EndPlay(EEndPlayReason::Type EndPlayReason) override
		{
			// An empty std::function must not be called, and only one case below sets the hook. It
			// runs before Super::EndPlay, so the test sees the actor in the middle of its
			// destruction.
			if (OnEndPlay)
			{
				OnEndPlay();
			}
			Super::EndPlay(EndPlayReason);
		}
	};

	/** Reads Provider Attempts times; checks that no read succeeds after the first failure; returns the successes. */
	int32 ReadRepeatedly(const UBtIntProvider* Provider, const FBtProviderContext& Inputs, int32 Attempts)
	{
		int32 Successes = 0;
		for (int32 Attempt = 0; Attempt < Attempts; ++Attempt)
		{
			int32 Value = -1;
			if (Provider->Read(Inputs, Value))
			{
				// Successes equals Attempt only while every earlier read succeeded. With a success
				// at 0, a refusal at 1 and a success at 2, it compares 1 with 2 and fails.
				EXPECT_EQ(Successes, Attempt) << "a read succeeded after a refused one";
				++Successes;
			}
		}
		return Successes;
	}
}

TEST(ProviderRead, AContextIsValidOnlyInsideTheCallbackThatIssuedIt)
{
	BtTest::FTree Tree;
	UProviderReadTestTask* Task = ProviderReadTest::StartSingleTask(Tree);
	ASSERT_NE(Task, nullptr);
	const UBtIntProvider* Seven = UBtIntProvider::Constant(7);

	// Filled in Enter and used again in the next Tick and after it, so it has to live outside the
	// lambda.
	FBtProviderContext KeptFromEnter;
	Task->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		int32 Value = -1;
		// The stale read comes before the fresh one, which fixes the order of the Failure and
		// Success lines expected for the second tick.
		if (Kind == EBtTraceKind::Tick)
		{
			EXPECT_FALSE(Seven->Read(KeptFromEnter, Value));
			// Value started at -1, so 0 shows that a refused read overwrites the output with the
			// family default instead of leaving it alone.
			EXPECT_EQ(Value, 0);
		}
		const FBtProviderContext Inputs = Self.GetInputs();
		EXPECT_TRUE(Seven->Read(Inputs, Value));
		EXPECT_EQ(Value, 7);
		if (Kind == EBtTraceKind::Enter)
		{
			KeptFromEnter = Inputs;
		}
	};

	// Pure checks read as well as Enter does.
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderRead}), (FLines{
		TEXT("ProviderRead Root Success: EBtTraceKind::CanEnter: BtIntProvider = 7"),
		TEXT("ProviderRead Root Success: EBtTraceKind::Enter: BtIntProvider = 7"),
	}));

	// The same node's next callback has a new serial: the kept context is refused.
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderRead}), (FLines{
		TEXT("ProviderRead Root Failure: EBtTraceKind::Tick: Expired or foreign provider context = Read failed"),
		TEXT("ProviderRead Root Success: EBtTraceKind::Tick: BtIntProvider = 7"),
	}));

	// Outside every callback too; the kind names the last callback that ran.
	int32 Value = -1;
	EXPECT_FALSE(Seven->Read(KeptFromEnter, Value));
	EXPECT_EQ(Value, 0);
	const FLines AfterTick = Tree.TraceLines({EBtTraceKind::ProviderRead});
	// The second tick's two lines are still there and the read outside it adds a third, so asking
	// for the lines does not consume them. The assertion also guards the index below.
	ASSERT_EQ(AfterTick.Num(), 3);
	EXPECT_EQ(AfterTick[2], TEXT("ProviderRead Root Failure: EBtTraceKind::Tick: Expired or foreign provider context = Read failed"));
}

TEST(ProviderRead, ResolutionChecksTheContextAndTheCapability)
{
	BtTest::FTree Tree;
	UProviderReadTestTask* Task = ProviderReadTest::StartSingleTask(Tree);
	ASSERT_NE(Task, nullptr);
	BtTest::FTree Other;
	ASSERT_NE(ProviderReadTest::StartSingleTask(Other), nullptr);

	UBtIntProvider* Seven = UBtIntProvider::Constant(7);
	UBtIntSlot* Slot = NewObject<UBtIntSlot>(GetTransientPackage());
	UBtIntProvider* Garbage = UBtIntProvider::Constant(1);
	Garbage->MarkAsGarbage();
	const UProviderReadProbe* Probe = NewObject<UProviderReadProbe>(GetTransientPackage());

	struct FCase
	{
		const char* Name;
		const UBtProvider* Provider;
		bool bWrite;
		// Edits a copy of the callback's context before the resolution. Each refused context case
		// alters a single field, so the refusal can be put down to that field.
		std::function<void(FBtProviderContext&)> Change;
		const TCHAR* Text;
		/** What the resolution returns: the provider itself, or null. */
		const UBtProvider* Resolved;
	};
	const auto Keep = [](FBtProviderContext&) {};
	const FCase EnterCases[] = {
		{"read a constant", Seven, false, Keep, TEXT("BtIntProvider"), Seven},
		{"write a slot", Slot, true, Keep, TEXT("BtIntSlot"), Slot},
		{"write a constant", Seven, true, Keep, CapabilityMismatch, nullptr},
		{"read through child inputs", Seven, false, [](FBtProviderContext& C) { C.bReadOnly = true; }, TEXT("BtIntProvider"), Seven},
		{"write through child inputs", Slot, true, [](FBtProviderContext& C) { C.bReadOnly = true; }, AccessRefused, nullptr},
		{"no provider", nullptr, false, Keep, MissingProvider, nullptr},
		{"garbage provider", Garbage, false, Keep, MissingProvider, nullptr},
		{"another context object", Seven, false, [&](FBtProviderContext& C) { C.Context = Other.Context.Get(); }, ExpiredContext, nullptr},
		{"no context object", Seven, false, [](FBtProviderContext& C) { C.Context = nullptr; }, ExpiredContext, nullptr},
		{"another instance", Seven, false, [&](FBtProviderContext& C) { C.Instance = Other.Instance.Get(); }, ExpiredContext, nullptr},
		{"another occurrence", Seven, false, [](FBtProviderContext& C) { C.Occurrence = 1; }, ExpiredContext, nullptr},
		{"an earlier serial", Seven, false, [](FBtProviderContext& C) { --C.CallSerial; }, ExpiredContext, nullptr},
	};
	// Pure checks read but never write.
	const FCase CanEnterCases[] = {
		{"read a slot", Slot, false, Keep, TEXT("BtIntSlot"), Slot},
		{"write a slot", Slot, true, Keep, AccessRefused, nullptr},
	};

	Task->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		// A Tick callback would also fall into the CanEnter table. The test ticks only once, so
		// just CanEnter and Enter reach this lambda.
		const bool bEnter = Kind == EBtTraceKind::Enter;
		const TArrayView<const FCase> Cases = bEnter ? TArrayView<const FCase>(EnterCases, std::size(EnterCases)) : TArrayView<const FCase>(CanEnterCases, std::size(CanEnterCases));
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// Taken anew for each case, so that one case's change does not carry over into the
			// next.
			FBtProviderContext Inputs = Self.GetInputs();
			Case.Change(Inputs);
			FBtProviderContext Resolved;
			FString Text;
			// Asks this tree's instance directly, even when the context names the other one.
			// Provider->Read would instead go to the instance named in the context, and the
			// comparison of the Instance field would not be exercised here.
			const UBtProvider* Provider = Tree->ResolveProvider(Case.Provider, Inputs, Case.bWrite, Resolved, Text);
			EXPECT_EQ(Text, Case.Text);
			EXPECT_EQ(Provider, Case.Resolved);
			if (Provider != nullptr)
			{
				// A provider that is not a parameter is evaluated with the caller's own context.
				EXPECT_EQ(Resolved.Occurrence, Inputs.Occurrence);
				EXPECT_EQ(Resolved.Scope, Inputs.Scope);
				EXPECT_EQ(Resolved.CallSerial, Inputs.CallSerial);
				EXPECT_EQ(Resolved.Context, Inputs.Context);
				EXPECT_EQ(Resolved.bReadOnly, Inputs.bReadOnly);
			}
		}
		if (bEnter)
		{
			// User subclasses reach the same resolution through their protected Resolve.
			bool bResolved = false;
			// The probe has no value to give, yet it resolves: resolution checks access and names
			// the provider without evaluating it.
			EXPECT_EQ(Probe->ResolveText(Self.GetInputs(), false, &bResolved), TEXT("ProviderReadProbe"));
			EXPECT_TRUE(bResolved);
			EXPECT_EQ(Probe->ResolveText(FBtProviderContext(), false, &bResolved), TEXT(""));
			EXPECT_FALSE(bResolved);
		}
	};
	Tree->Tick(0.1);
	// Refused resolutions do not fail the node: it is running, as its Enter answered.
	EXPECT_EQ(Tree->GetPhase(0), EBtPhase::Running);
}

TEST(ProviderRead, EachCallbackHasABudgetOf256Resolutions)
{
	BtTest::FTree Tree;
	ASSERT_TRUE(Tree.Start(BtTest::ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {BtTest::TaskNode(TEXT("A"), UProviderReadTestTask::StaticClass())})));
	UBtTestControl* Root = Tree.Control(TEXT("Root"));
	UProviderReadTestTask* Child = Tree.Node<UProviderReadTestTask>(TEXT("Root/0:A"));
	ASSERT_NE(Child, nullptr);
	const UBtIntProvider* Seven = UBtIntProvider::Constant(7);
	const UProviderReadProbe* Probe = NewObject<UProviderReadProbe>(GetTransientPackage());

	TArray<FString> Counts;
	// Shared with the child's lambda, which tries to use the parent's context while the parent is
	// waiting in EvaluateChild.
	FBtProviderContext ParentInputs;
	Root->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
		ParentInputs = Self.GetInputs();
		Counts.Add(FString::Printf(TEXT("parent before %d"), ReadRepeatedly(Seven, ParentInputs, 100)));
		const EBtResult Result = Self.EvaluateChild(0);
		// The parent's count resumes where it stopped before the child ran.
		Counts.Add(FString::Printf(TEXT("parent after %d"), ReadRepeatedly(Seven, ParentInputs, 200)));
		EXPECT_EQ(Probe->ResolveText(ParentInputs, false), AccessRefused);
		// Passing on the child's Running keeps the tree alive, so the second tick meets the child
		// in Tick instead of entering it again.
		return Result;
	};
	Child->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		// While the child's callback runs, the parent's context is not valid and costs nothing.
		int32 Value = -1;
		EXPECT_FALSE(Seven->Read(ParentInputs, Value));
		// Of 300 attempts 256 succeed and 44 are refused. The full 256 also shows that the refused
		// read through the parent's context was not charged to the child.
		Counts.Add(FString::Printf(TEXT("%s %d"), *UEnum::GetValueName(Kind), ReadRepeatedly(Seven, Self.GetInputs(), 300)));
		// Once exhausted, every later access of the callback is refused, writes included.
		EXPECT_EQ(Probe->ResolveText(Self.GetInputs(), false), AccessRefused);
		// In Enter a write can otherwise be resolved, so this refusal comes from the spent budget
		// there. In CanEnter a write is refused in any case.
		EXPECT_EQ(Probe->ResolveText(Self.GetInputs(), true), AccessRefused);
	};

	Tree->Tick(0.1);
	Tree->Tick(0.1);
	// The parent uses 100 of 256, so 156 of its 200 later attempts succeed. CanEnter and Enter
	// each get a full count of their own, and the second tick starts every count afresh.
	EXPECT_EQ(Counts, (FLines{
		TEXT("parent before 100"), TEXT("CanEnter 256"), TEXT("Enter 256"), TEXT("parent after 156"),
		TEXT("parent before 100"), TEXT("Tick 256"), TEXT("parent after 156"),
	}));
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running);
}

TEST(ProviderRead, ReadsFailOffTheGameThreadAndWithoutAnIssuingInstance)
{
	BtTest::FTree Tree;
	UProviderReadTestTask* Task = ProviderReadTest::StartSingleTask(Tree);
	ASSERT_NE(Task, nullptr);
	BtTest::FTree Other;
	UProviderReadTestTask* OtherTask = ProviderReadTest::StartSingleTask(Other);
	ASSERT_NE(OtherTask, nullptr);
	const UBtIntProvider* Seven = UBtIntProvider::Constant(7);
	const UProviderReadProbe* Probe = NewObject<UProviderReadProbe>(GetTransientPackage());

	FBtProviderContext OtherInputs;
	OtherTask->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		if (Kind == EBtTraceKind::Enter)
		{
			OtherInputs = Self.GetInputs();
		}
	};
	Other->Tick(0.1);
	// Counted after the other tree's own tick, so any later event must come from the read made
	// with its context below.
	const int32 OtherTraceBefore = Other->GetNumTraceEvents();

	Task->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		if (Kind != EBtTraceKind::Enter)
		{
			return;
		}
		const FBtProviderContext Inputs = Self.GetInputs();
		// Joining at once keeps the captured locals alive and holds the game thread inside Enter.
		// The context is therefore still current, and the thread is the only reason left for a
		// refusal.
		std::thread([&] {
			int32 Value = -1;
			EXPECT_FALSE(Seven->Read(Inputs, Value));
			EXPECT_EQ(Value, 0);
			EXPECT_EQ(Probe->ResolveText(Inputs, false), TEXT(""));
			FBtProviderContext Resolved;
			FString Text;
			EXPECT_EQ(Tree->ResolveProvider(Seven, Inputs, false, Resolved, Text), nullptr);
			// Reports a read directly, bypassing the provider, to show that the trace itself drops
			// entries from another thread.
			Tree->TraceProvider(Inputs, false, true, TEXT("from another thread"), TEXT("1"));
		}).join();

		// The empty context names no instance: nothing to resolve against, nothing traced.
		int32 Value = -1;
		EXPECT_FALSE(Seven->Read(FBtProviderContext(), Value));
		// Another instance's context is refused by that instance, which is not in a callback.
		EXPECT_FALSE(Seven->Read(OtherInputs, Value));
		EXPECT_EQ(Value, 0);
	};
	Tree->Tick(0.1);

	// Nothing done off the game thread or without an issuing instance reaches a trace.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderRead}), (FLines{}));
	const FLines OtherReads = Other.TraceLines({EBtTraceKind::ProviderRead});
	// The refusal is recorded by the instance that issued the context, not by the one whose
	// callback is running. Its kind is Enter because that was the other tree's last callback.
	ASSERT_EQ(Other->GetNumTraceEvents(), OtherTraceBefore + 1);
	ASSERT_EQ(OtherReads.Num(), 1);
	EXPECT_EQ(OtherReads[0], TEXT("ProviderRead Root Failure: EBtTraceKind::Enter: Expired or foreign provider context = Read failed"));
}

TEST(ProviderRead, AnInvalidatedOwnerRefusesEveryAccess)
{
	struct FCase
	{
		const char* Name;
		/** Invalidates the owner and reads at the moment the owner is invalid. */
		std::function<void(BtTest::FTree&, AProviderReadTestActor&, const std::function<void()>& Read)> InvalidateAndRead;
	};
	const FCase Cases[] = {
		{"owner replaced", [](BtTest::FTree& Tree, AProviderReadTestActor&, const std::function<void()>& Read) {
			 // The new actor is itself valid. The refusal comes from its not being the owner the
			 // tree was started with.
			 Tree.Context->Owner = NewObject<AActor>(GetTransientPackage());
			 Read();
		 }},
		{"owner garbage", [](BtTest::FTree&, AProviderReadTestActor& Owner, const std::function<void()>& Read) {
			 Owner.MarkAsGarbage();
			 Read();
		 }},
		{"owner being destroyed", [](BtTest::FTree&, AProviderReadTestActor& Owner, const std::function<void()>& Read) {
			 // Unreal sends EndPlay only to actors that have begun play, so without this call the
			 // hook would not run.
			 Owner.DispatchBeginPlay();
			 Owner.OnEndPlay = [&Owner, &Read] {
				 // A failed ASSERT leaves only this lambda. Read is then skipped, and the missing
				 // Failure line makes the trace comparison fail as well.
				 ASSERT_TRUE(Owner.IsActorBeingDestroyed());
				 ASSERT_FALSE(Owner.IsGarbage());
				 Read();
			 };
			 Owner.Destroy();
		 }},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		BtTest::FTree Tree;
		AProviderReadTestActor* Owner = NewObject<AProviderReadTestActor>(GetTransientPackage());
		// Set before the start, so that the actor invalidated later is the one the tree runs for.
		Tree.Context->Owner = Owner;
		UProviderReadTestTask* Task = ProviderReadTest::StartSingleTask(Tree);
		ASSERT_NE(Task, nullptr);
		const UBtIntProvider* Seven = UBtIntProvider::Constant(7);

		Task->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
			if (Kind != EBtTraceKind::Enter)
			{
				return;
			}
			int32 Value = -1;
			// Shows that the context works before the owner changes. It also leaves 7 in Value, so
			// the 0 expected after the refusal proves the output was reset.
			EXPECT_TRUE(Seven->Read(Self.GetInputs(), Value));
			Case.InvalidateAndRead(Tree, *Owner, [&] {
				EXPECT_FALSE(Seven->Read(Self.GetInputs(), Value));
				EXPECT_EQ(Value, 0);
			});
		};
		Tree->Tick(0.1);
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderRead}), (FLines{
			TEXT("ProviderRead Root Success: EBtTraceKind::Enter: BtIntProvider = 7"),
			TEXT("ProviderRead Root Failure: EBtTraceKind::Enter: Provider owner invalidated = Read failed"),
		}));
	}
}
