// The built-in controls' own child calls spend, record and fault exactly as the checked child operations a user control makes, and the callbacks of one evaluation each run in a provider call of their own.
#include "BtTestNodes.h"
#include "Providers/BtValueProviders.h"

#include <memory>

using namespace BtTest;

namespace
{
	/** What one tick of a tree showed: its answer, its trace, its state and its error. */
	struct FTickView
	{
		EBtResult Result = EBtResult::Running;
		TArray<FString> Trace;
		EBtInstanceState State = EBtInstanceState::Uninitialized;
		FString LastError;

		bool operator==(const FTickView&) const = default;
	};

	void PrintTo(const FTickView& View, std::ostream* Out)
	{
		*Out << UEnum::GetValueName(View.Result) << " " << UEnum::GetValueName(View.State) << " \"" << View.LastError << "\"";
		for (const FString& Line : View.Trace)
		{
			*Out << "\n  " << Line;
		}
	}

	/** How a case prepares the tasks of a started tree (its children are "Root/<i>:<label>"). */
	using FArrange = std::function<void(FTree&)>;

	/** A budget no case runs out of. */
	constexpr int32 AmpleBudget = 1000;

	/** Where the budget is short: the budget of one tick, the others ample. */
	struct FShortBudget
	{
		int32 Tick = 0;
		int32 Budget = AmpleBudget;
	};

	/** Starts Root, arranges the tasks and records what each of Ticks ticks shows, with one tick's budget short. */
	TArray<FTickView> Run(UBtNodeDefinition* Root, FShortBudget Short, int32 Ticks, const FArrange& Arrange, const std::function<void(FTree&)>& Prepare = {})
	{
		FTree Tree;
		if (!Tree.Start(Root))
		{
			return {};
		}
		if (Prepare)
		{
			Prepare(Tree);
		}
		Arrange(Tree);
		TArray<FTickView> Views;
		for (int32 Tick = 0; Tick < Ticks; ++Tick)
		{
			FTickView View;
			Tree->MaxWorkPerTick = Tick == Short.Tick ? Short.Budget : AmpleBudget;
			View.Result = Tree->Tick(0.1);
			View.Trace = Tree.TraceLines();
			View.State = Tree->GetState();
			View.LastError = Tree->GetLastError();
			Views.Add(View);
		}
		return Views;
	}

	UBtNodeDefinition* Children(UBtNodeDefinition* Parent, std::initializer_list<const TCHAR*> Labels)
	{
		for (const TCHAR* Label : Labels)
		{
			Parent->AddChild(TaskNode(Label));
		}
		return Parent;
	}

	/** A user control that runs the Sequence's loop through the checked EvaluateChild. */
	void MakeCheckedSequence(FTree& Tree)
	{
		UBtTestControl* Root = Tree.Control(TEXT("Root"));
		auto Current = std::make_shared<int32>(0);
		Root->OnEnter = [Current](UBtTestControl&)
		{
			*Current = 0;
			return EBtResult::Running;
		};
		Root->OnEvaluateChildren = [Current](UBtTestControl& Self, bool bAllowWork)
		{
			const int32 ChildCount = Self.GetChildCount();
			while (*Current < ChildCount)
			{
				const EBtResult Result = Self.EvaluateChild(*Current, bAllowWork);
				if (Result != EBtResult::Success)
				{
					return Result;
				}
				++*Current;
			}
			return EBtResult::Success;
		};
	}

	/** A user control that runs the Selector's loop, with work allowed, through the checked operations. */
	void MakeCheckedSelector(FTree& Tree)
	{
		UBtTestControl* Root = Tree.Control(TEXT("Root"));
		auto Current = std::make_shared<int32>(-1);
		Root->OnEnter = [Current](UBtTestControl&)
		{
			*Current = -1;
			return EBtResult::Running;
		};
		Root->OnEvaluateChildren = [Current](UBtTestControl& Self, bool)
		{
			const EBtPhase CurrentPhase = *Current != -1 ? Self.GetChildPhase(*Current) : EBtPhase::Inactive;
			if (CurrentPhase == EBtPhase::Stopping)
			{
				return EBtResult::Running;
			}
			const int32 ChildCount = Self.GetChildCount();
			bool bCurrentRunning = CurrentPhase == EBtPhase::Running;
			if (bCurrentRunning)
			{
				Self.IsChildProtected(*Current);
			}
			for (int32 Child = 0; Child < ChildCount; ++Child)
			{
				if (Child != *Current)
				{
					if (!Self.ResetChild(Child))
					{
						return EBtResult::Running;
					}
					if (bCurrentRunning)
					{
						if (!Self.ProbeChild(Child))
						{
							continue;
						}
						if (!Self.TryCancelChild(*Current))
						{
							return EBtResult::Running;
						}
						*Current = -1;
						bCurrentRunning = false;
					}
				}
				const EBtResult Result = Self.EvaluateChild(Child, true);
				if (Result != EBtResult::Failure)
				{
					*Current = Child;
					return Result;
				}
				if (*Current == Child)
				{
					*Current = -1;
					bCurrentRunning = false;
				}
			}
			return EBtResult::Failure;
		};
	}

	struct FOwnChildCase
	{
		const char* Name;
		EBtNodeKind Kind;
		std::function<void(FTree&)> MakeChecked;
		std::initializer_list<const TCHAR*> Labels;
		int32 Ticks;
		FArrange Arrange;
	};

	void ExpectSameAsChecked(const FOwnChildCase& Case, FShortBudget Short)
	{
		SCOPED_TRACE(testing::Message() << Case.Name << ", budget " << Short.Budget << " in tick " << Short.Tick + 1);
		const TArray<FTickView> BuiltIn = Run(Children(UBtNodeDefinition::MakeCollection(Case.Kind, FName(TEXT("Root"))), Case.Labels), Short, Case.Ticks, Case.Arrange);
		const TArray<FTickView> Checked =
			Run(Children(ControlNode(UBtTestControl::StaticClass(), TEXT("Root")), Case.Labels), Short, Case.Ticks, Case.Arrange, Case.MakeChecked);
		ASSERT_EQ(BuiltIn.Num(), Case.Ticks);
		for (int32 Tick = 0; Tick < Case.Ticks; ++Tick)
		{
			EXPECT_EQ(BuiltIn[Tick], Checked[Tick]) << "tick " << Tick + 1;
		}
	}

	const FOwnChildCase Cases[] = {
		{"sequence entering, ticking and finishing", EBtNodeKind::Sequence, &MakeCheckedSequence, {TEXT("A"), TEXT("B"), TEXT("C"), TEXT("D")}, 3,
			[](FTree& Tree)
			{
				Tree.Task(TEXT("Root/0:A"))->EnterResult = EBtResult::Success;
				Tree.Task(TEXT("Root/1:B"))->EnterResult = EBtResult::Success;
				Tree.Task(TEXT("Root/2:C"))->OnTick = [](UBtTestTask& Task) { Task.TickResult = EBtResult::Success; };
				Tree.Task(TEXT("Root/3:D"))->EnterResult = EBtResult::Failure;
			}},
		{"sequence whose child stops the tree in its Exit", EBtNodeKind::Sequence, &MakeCheckedSequence, {TEXT("A"), TEXT("B"), TEXT("C")}, 2,
			[](FTree& Tree)
			{
				Tree.Task(TEXT("Root/0:A"))->EnterResult = EBtResult::Success;
				Tree.Task(TEXT("Root/1:B"))->EnterResult = EBtResult::Success;
				Tree.Task(TEXT("Root/1:B"))->OnExit = [](UBtTestTask& Task) { Task.GetOwningInstance()->Stop(); };
			}},
		{"sequence whose child faults the tree in its Enter", EBtNodeKind::Sequence, &MakeCheckedSequence, {TEXT("A"), TEXT("B")}, 2,
			[](FTree& Tree)
			{
				Tree.Task(TEXT("Root/0:A"))->OnEnter = [](UBtTestTask& Task)
				{
					// A position outside the root's children faults the tree, from any caller.
					Task.EnterResult = EBtResult::Success;
					Cast<UBtControl>(Task.GetOwningInstance()->GetNode(0))->GetChildPhase(7);
				};
			}},
		{"selector probing blocked children before its running one", EBtNodeKind::Selector, &MakeCheckedSelector, {TEXT("A"), TEXT("B"), TEXT("C")}, 3,
			[](FTree& Tree)
			{
				Tree.Task(TEXT("Root/0:A"))->bCanEnter = false;
				Tree.Task(TEXT("Root/1:B"))->bCanEnter = false;
			}},
		{"selector preempting its running child", EBtNodeKind::Selector, &MakeCheckedSelector, {TEXT("A"), TEXT("B"), TEXT("C")}, 3,
			[](FTree& Tree)
			{
				Tree.Task(TEXT("Root/0:A"))->bCanEnter = false;
				Tree.Task(TEXT("Root/1:B"))->bCanEnter = false;
				// B can enter from the second tick on, so the running C is cancelled for it.
				Tree.Task(TEXT("Root/2:C"))->OnTick = [&Tree](UBtTestTask&) { Tree.Task(TEXT("Root/1:B"))->bCanEnter = true; };
			}},
		{"selector whose failing children all run out", EBtNodeKind::Selector, &MakeCheckedSelector, {TEXT("A"), TEXT("B")}, 2,
			[](FTree& Tree)
			{
				Tree.Task(TEXT("Root/0:A"))->EnterResult = EBtResult::Failure;
				Tree.Task(TEXT("Root/1:B"))->bCanEnter = false;
			}},
	};
}

TEST(OwnChildCall, BuiltInControlsSpendRecordAndFaultAsTheCheckedOperationsWhereverTheBudgetRunsOut)
{
	// In each tick in turn, from a budget that runs out at the first unit to one that lasts.
	for (const FOwnChildCase& Case : Cases)
	{
		for (int32 Tick = 0; Tick < Case.Ticks; ++Tick)
		{
			for (int32 Budget = 1; Budget <= 20; ++Budget)
			{
				ExpectSameAsChecked(Case, FShortBudget{Tick, Budget});
			}
		}
	}
}

namespace
{
	/** What one callback saw: its own context, and whether it could read through it and through the one CanEnter saw. */
	struct FSeenCall
	{
		FBtProviderContext Inputs;
		bool bOwnReadSucceeded = false;
		bool bCanEnterReadSucceeded = false;
	};

	/** A task that enters and finishes at once, recording the call of each of its callbacks. */
	class UCallRecordingTask : public UBtTestTask
	{
		DECLARE_CLASS(UCallRecordingTask, UBtTestTask, CLASS_None)

	public:
		UCallRecordingTask() { EnterResult = EBtResult::Success; }

		mutable TArray<FSeenCall> Seen;

		bool CanEnter_Implementation() const override
		{
			Record();
			return true;
		}
		EBtResult Enter_Implementation() override
		{
			Record();
			return EnterResult;
		}
		void Exit_Implementation(EBtExitReason) override { Record(); }

	private:
		void Record() const
		{
			FSeenCall Call;
			Call.Inputs = GetInputs();
			int32 Value = 0;
			UBtIntProvider* const Seven = UBtIntProvider::Constant(7);
			Call.bOwnReadSucceeded = Seven->Read(Call.Inputs, Value);
			Call.bCanEnterReadSucceeded = !Seen.IsEmpty() && Seven->Read(Seen[0].Inputs, Value);
			Seen.Add(Call);
		}
	};

	/** A guard that records which occurrence's context the instance issues while it runs. */
	class UCallRecordingGuard : public UBtGuard
	{
		DECLARE_CLASS(UCallRecordingGuard, UBtGuard, CLASS_None)

	public:
		UCallRecordingGuard() = default;

		static inline std::function<void()> OnCanEnter;

		bool CanEnter_Implementation(UBtContext*) const override
		{
			OnCanEnter();
			return true;
		}
	};
}

TEST(OwnChildCall, CanEnterEnterAndAnAtOnceExitEachRunInACallOfTheirOwnAndTheParentsCallResumesAfterThem)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"),
		{TaskNode(TEXT("A"), UCallRecordingTask::StaticClass())->Guard(UCallRecordingGuard::StaticClass())})));
	UBtInstance* const Instance = Tree.Instance.Get();
	const int32 RootId = 0;
	FBtProviderContext BeforeChild, AfterChild, InGuard;
	bool bParentReadsAfterChild = false;
	UCallRecordingGuard::OnCanEnter = [&] { InGuard = Instance->GetProviderContext(RootId); };
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
		BeforeChild = Instance->GetProviderContext(RootId);
		const EBtResult Result = Self.EvaluateChild(0);
		AfterChild = Instance->GetProviderContext(RootId);
		int32 Value = 0;
		bParentReadsAfterChild = UBtIntProvider::Constant(7)->Read(BeforeChild, Value);
		return Result;
	};

	Tree->Tick(0.1);

	const TArray<FSeenCall>& Seen = Tree.Node<UCallRecordingTask>(TEXT("Root/0:A"))->Seen;
	ASSERT_EQ(Seen.Num(), 3) << "CanEnter, Enter, Exit";
	EXPECT_LT(BeforeChild.CallSerial, Seen[0].Inputs.CallSerial);
	EXPECT_LT(Seen[0].Inputs.CallSerial, Seen[1].Inputs.CallSerial);
	EXPECT_LT(Seen[1].Inputs.CallSerial, Seen[2].Inputs.CallSerial);
	for (const FSeenCall& Call : Seen)
	{
		EXPECT_TRUE(Call.bOwnReadSucceeded);
	}
	EXPECT_FALSE(Seen[1].bCanEnterReadSucceeded) << "CanEnter's context expires with its call";
	EXPECT_FALSE(Seen[2].bCanEnterReadSucceeded);
	EXPECT_EQ(InGuard.Occurrence, RootId) << "guards run in the call that asks for the check";
	EXPECT_EQ(InGuard.CallSerial, BeforeChild.CallSerial);
	EXPECT_EQ(AfterChild.CallSerial, BeforeChild.CallSerial);
	EXPECT_TRUE(bParentReadsAfterChild);
	// Each read names the callback it was made in.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderRead}), (TArray<FString>{
		TEXT("ProviderRead Root/0:A Success: EBtTraceKind::CanEnter: BtIntProvider = 7"),
		TEXT("ProviderRead Root/0:A Success: EBtTraceKind::Enter: BtIntProvider = 7"),
		TEXT("ProviderRead Root/0:A Failure: EBtTraceKind::Enter: Expired or foreign provider context = Read failed"),
		TEXT("ProviderRead Root/0:A Success: EBtTraceKind::Exit: BtIntProvider = 7"),
		TEXT("ProviderRead Root/0:A Failure: EBtTraceKind::Exit: Expired or foreign provider context = Read failed"),
		TEXT("ProviderRead Root Success: EBtTraceKind::ControlEvaluate: BtIntProvider = 7"),
	}));
	UCallRecordingGuard::OnCanEnter = nullptr;
}

TEST(OwnChildCall, ATreeStageReachesTheOneActiveChildWhereverItStands)
{
	// The Sequence's third child runs after two finished ones; the stages of later ticks find it
	// alone: its clock, its continuation check, and the cancellation its failing check makes.
	FTree Tree;
	ASSERT_TRUE(Tree.Start(Children(UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, FName(TEXT("Root"))), {TEXT("A"), TEXT("B"), TEXT("C"), TEXT("D")})));
	Tree.Task(TEXT("Root/0:A"))->EnterResult = EBtResult::Success;
	Tree.Task(TEXT("Root/1:B"))->EnterResult = EBtResult::Success;
	Tree->Tick(0.1);
	Tree.TakeJournal();

	Tree->Tick(0.25);
	EXPECT_EQ(Tree.Task(TEXT("Root/2:C"))->LastDeltaTime, 0.25);
	EXPECT_EQ(Tree.TakeJournal(), (TArray<FString>{TEXT("CanContinue Root/2:C"), TEXT("Tick Root/2:C")}));

	Tree.Task(TEXT("Root/2:C"))->bCanContinue = false;
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TakeJournal(), (TArray<FString>{TEXT("CanContinue Root/2:C"), TEXT("Cancel Root/2:C ContinuationFailed"), TEXT("Exit Root/2:C ContinuationFailed")}));
	EXPECT_EQ(Tree.Phase(TEXT("Root/3:D")), EBtPhase::Inactive);
	EXPECT_FALSE(Tree->HasActiveWork());
}
