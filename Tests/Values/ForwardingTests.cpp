// Parameters read inside subtree bodies: forwarding hop by hop through the calling frames.

#include "ProviderReadTestTask.h"

#include "BtParameters.h"
#include "BtSubtreeDefinition.h"
#include "Text/BtNumberText.h"

#include <functional>
#include <limits>

namespace
{
	const TCHAR* const MissingProvider = TEXT("Missing provider or forwarding depth exceeded");
	// This text brings its own arrow, so after a hop, which already ends in "-> ", the expected
	// route shows two arrows in a row: "Range ->  -> Type or writable capability mismatch".
	const TCHAR* const CapabilityMismatch = TEXT(" -> Type or writable capability mismatch");
	const TCHAR* const MissingFrame = TEXT("Missing or expired parameter frame");
	const TCHAR* const MissingBinding = TEXT("Missing binding");

	UBtNodeDefinition* Reader(const TCHAR* Label)
	{
		return BtTest::TaskNode(Label, UProviderReadTestTask::StaticClass());
	}

	UBtNodeDefinition* Sequence(const TCHAR* Label, std::initializer_list<UBtNodeDefinition*> Children)
	{
		return BtTest::CollectionNode(EBtNodeKind::Sequence, Label, Children);
	}

	UBtNodeDefinition* Selector(const TCHAR* Label, std::initializer_list<UBtNodeDefinition*> Children)
	{
		return BtTest::CollectionNode(EBtNodeKind::Selector, Label, Children);
	}

	/** A shared subtree with one Float input parameter; its body is set by the caller. */
	struct FFloatSubtree
	{
		UBtSubtreeDefinition* Definition = nullptr;
		UBtFloatProvider* Parameter = nullptr;

		// Parameter is created on Definition->Parameters, so Definition has to stay declared
		// before it: members are initialised in declaration order, whatever the order of this
		// list.
		FFloatSubtree(const TCHAR* Label, const TCHAR* ParameterName)
			: Definition(UBtSubtreeDefinition::Create(FName(Label))), Parameter(Definition->Parameters->FloatInput(FName(ParameterName)))
		{
		}

		// Makes a new call node on the shared Definition, so one FFloatSubtree can be called
		// several times with a different value each time. Passing another subtree's Parameter as
		// Value is what creates a forwarding hop.
		UBtNodeDefinition* Call(UBtProvider* Value) const { return UBtNodeDefinition::MakeCall(Definition)->Bind(Parameter, Value); }
	};

	/** One hop of a route: "Path[Frame:Activation].Parameter -> ". */
	FString Hop(const BtTest::FTree& Tree, const TCHAR* CallPath, const TCHAR* Parameter, bool bLive = true)
	{
		// The path's occurrence index doubles as the frame number in the route. The activation is
		// read from the tree now, so build the text after the tick that entered the call. With
		// bLive false the activation is written as 0, the form a route takes when the static
		// binding serves a call that is not running: "Root/0:Attack[1:0].Range -> ".
		const int32 Frame = Tree.Find(CallPath);
		const int64 Activation = bLive ? Tree->GetActivationToken(Frame).Activation : 0;
		return FString::Printf(TEXT("%s[%d:%lld].%s -> "), CallPath, Frame, static_cast<long long>(Activation), Parameter);
	}

	/** Resolves Provider for Inputs; the route text, and whether a provider came back. */
	FString Route(const BtTest::FTree& Tree, const UBtProvider* Provider, const FBtProviderContext& Inputs, bool bWrite = false, bool* bResolved = nullptr)
	{
		// The resolved context is dropped here, because callers compare the text. The text is
		// returned for a failed resolution too, holding the hops taken up to the failure and its
		// reason.
		FBtProviderContext Resolved;
		FString Text;
		const UBtProvider* Result = Tree->ResolveProvider(Provider, Inputs, bWrite, Resolved, Text);
		if (bResolved != nullptr)
		{
			*bResolved = Result != nullptr;
		}
		return Text;
	}

	/** Compiles Root, lets Tamper edit the compiled table (the executor trusts it), then starts. */
	bool StartTampered(BtTest::FTree& Tree, UBtNodeDefinition* Root, const std::function<void(TArray<FBtNodeOccurrence>&)>& Tamper)
	{
		// Compiling has to come first, since Tamper edits its result, and the tree is initialised
		// only after the edit so that it starts on the changed table. This is how tests reach
		// states that the compiler would refuse.
		if (!Tree.Definition->Compile(Root))
		{
			// ADD_FAILURE records the message without leaving the function; the false result lets
			// the caller's ASSERT_TRUE end the test.
			ADD_FAILURE() << "compile: " << Tree.Definition->GetLastError();
			return false;
		}
		Tamper(const_cast<TArray<FBtNodeOccurrence>&>(Tree.Definition->GetOccurrences()));
		if (!Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()) || !Tree->Start())
		{
			ADD_FAILURE() << "start: " << Tree->GetLastError();
			return false;
		}
		return true;
	}
}

TEST(Forwarding, NestedCallsForwardHopByHopToTheOutermostArgument)
{
	FFloatSubtree Outer(TEXT("Outer"), TEXT("Range"));
	FFloatSubtree Inner(TEXT("Inner"), TEXT("Reach"));
	Inner.Definition->SetRoot(Reader(TEXT("Strike"))->With(FName(TEXT("Reach")), Inner.Parameter));
	// The inner call's argument is the outer parameter itself, so a read of Reach needs two hops:
	// Reach to Range, then Range to the constant 3.5.
	Outer.Definition->SetRoot(Inner.Call(Outer.Parameter));
	UBtFloatProvider* Argument = UBtFloatProvider::Constant(3.5);

	BtTest::FTree Tree;
	ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {Outer.Call(Argument)})));
	// The first Body is the inner call, which is the outer subtree's root; the second Body is the
	// reader inside it.
	UProviderReadTestTask* Strike = Tree.Node<UProviderReadTestTask>(TEXT("Root/0:Outer/Body/Body"));
	ASSERT_NE(Strike, nullptr);

	double Reach = 0.0;
	double Range = 0.0;
	// The reads run inside the callback because the frames are live then, and it must be installed
	// before the tick that enters the node. Leaving other kinds out keeps the trace at one pair of
	// reads.
	Strike->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		if (Kind != EBtTraceKind::Enter)
		{
			return;
		}
		const FBtProviderContext Inputs = Self.GetInputs();
		EXPECT_TRUE(Inner.Parameter->Read(Inputs, Reach));
		// The outer parameter is visible from the inner body too: the inner frame is passed over.
		EXPECT_TRUE(Outer.Parameter->Read(Inputs, Range));

		// The concrete provider is handed the outermost caller's scope, in the same call.
		for (const bool bWithRoute : {true, false})
		{
			SCOPED_TRACE(bWithRoute ? "with route" : "without route");
			FBtProviderContext Resolved;
			FString Text;
			const UBtProvider* Found = bWithRoute ? Tree->ResolveProvider(Inner.Parameter, Inputs, false, Resolved, Text) : Tree->ResolveProvider(Inner.Parameter, Inputs, false, Resolved);
			EXPECT_EQ(Found, Argument);
			// Scope -1 is the level outside any call, where Argument was bound. Only the scope
			// moves along the route; Occurrence and CallSerial stay those of the reading node.
			EXPECT_EQ(Resolved.Scope, -1);
			EXPECT_EQ(Resolved.Occurrence, Inputs.Occurrence);
			EXPECT_EQ(Resolved.CallSerial, Inputs.CallSerial);
		}
	};
	Tree->Tick(0.1);

	EXPECT_DOUBLE_EQ(Reach, 3.5);
	EXPECT_DOUBLE_EQ(Range, 3.5);
	const FString InnerHop = Hop(Tree, TEXT("Root/0:Outer/Body"), TEXT("Reach"));
	const FString OuterHop = Hop(Tree, TEXT("Root/0:Outer"), TEXT("Range"));
	const FString Prefix = TEXT("ProviderRead Root/0:Outer/Body/Body Success: EBtTraceKind::Enter: ");
	// Two records are expected although the callback also resolves twice by hand: Read leaves a
	// ProviderRead record, a direct ResolveProvider does not. The second route has one hop because
	// Range belongs to the outer call.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderRead}), FLines({Prefix + InnerHop + OuterHop + TEXT("BtFloatProvider = 3.500000"), Prefix + OuterHop + TEXT("BtFloatProvider = 3.500000")}));
}

TEST(Forwarding, ABoundProviderIsEvaluatedInTheScopeWhereItWasBound)
{
	FFloatSubtree Outer(TEXT("Outer"), TEXT("Range"));
	FFloatSubtree Inner(TEXT("Inner"), TEXT("Reach"));
	// Bound inside the outer body, it reads the outer parameter through the context it is given.
	int32 EvaluatedScope = -2;
	UClass* DoubledClass = FScriptClassBuilder(TEXT("ForwardingDoubledRange"), UBtFloatProvider::StaticClass())
							   .Override(UBtFloatProvider::EvaluateEvent, [&](const UBtFloatProvider&, const FBtProviderContext& Inputs, double& Out) {
								   // Kept apart from the value, because the outer parameter can be
								   // read from the inner scope as well: a result of 2.5 alone
								   // would not show which scope was passed. The starting value -2
								   // is neither the root scope -1 nor an occurrence index, so it
								   // also shows when the event has not run.
								   EvaluatedScope = Inputs.Scope;
								   const bool bRead = Outer.Parameter->Read(Inputs, Out);
								   Out *= 2.0;
								   return bRead;
							   })
							   .Build();
	ASSERT_NE(DoubledClass, nullptr);
	Inner.Definition->SetRoot(Reader(TEXT("Strike")));
	// The scripted provider is bound by the inner call, which sits in the outer body. Its scope is
	// therefore the outer call, not the inner one whose parameter is being read. The constant 1.25
	// comes back doubled as 2.5.
	Outer.Definition->SetRoot(Inner.Call(NewObject<UBtFloatProvider>(GetTransientPackage(), DoubledClass)));

	BtTest::FTree Tree;
	ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {Outer.Call(UBtFloatProvider::Constant(1.25))})));
	UProviderReadTestTask* Strike = Tree.Node<UProviderReadTestTask>(TEXT("Root/0:Outer/Body/Body"));
	ASSERT_NE(Strike, nullptr);
	double Reach = 0.0;
	bool bRead = false;
	Strike->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		if (Kind == EBtTraceKind::Enter)
		{
			bRead = Inner.Parameter->Read(Self.GetInputs(), Reach);
		}
	};
	Tree->Tick(0.1);

	EXPECT_TRUE(bRead);
	EXPECT_DOUBLE_EQ(Reach, 2.5);
	EXPECT_EQ(EvaluatedScope, Tree.Find(TEXT("Root/0:Outer")));
	// The nested read finishes first; both are traced on the reading node.
	const FString Prefix = TEXT("ProviderRead Root/0:Outer/Body/Body Success: EBtTraceKind::Enter: ");
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderRead}),
		FLines({Prefix + Hop(Tree, TEXT("Root/0:Outer"), TEXT("Range")) + TEXT("BtFloatProvider = 1.250000"),
			Prefix + Hop(Tree, TEXT("Root/0:Outer/Body"), TEXT("Reach")) + TEXT("ForwardingDoubledRange = 2.500000")}));
}

TEST(Forwarding, TwoCallsOfOneBodyEachSeeTheirOwnArgumentInTheSameTick)
{
	FFloatSubtree Attack(TEXT("Attack"), TEXT("Range"));
	Attack.Definition->SetRoot(Reader(TEXT("Strike")));
	BtTest::FTree Tree;
	// Both calls share one body definition and differ only in their bound constant. The concurrent
	// control runs them in the same tick, so an argument kept per definition instead of per call
	// would show up as equal values.
	ASSERT_TRUE(Tree.Start(BtTest::ControlNode(UBtTestConcurrentControl::StaticClass(), TEXT("Root"),
		{Attack.Call(UBtFloatProvider::Constant(1.0)), Attack.Call(UBtFloatProvider::Constant(2.0))})));

	FLines Seen;
	for (const TCHAR* Path : {TEXT("Root/0:Attack/Body"), TEXT("Root/1:Attack/Body")})
	{
		UProviderReadTestTask* Strike = Tree.Node<UProviderReadTestTask>(Path);
		ASSERT_NE(Strike, nullptr);
		// Path is captured by value because it changes with the loop; the rest is captured by
		// reference and outlives both ticks.
		Strike->OnCallback = [&, Path](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
			if (Kind == EBtTraceKind::Enter || Kind == EBtTraceKind::Tick)
			{
				double Range = 0.0;
				EXPECT_TRUE(Attack.Parameter->Read(Self.GetInputs(), Range));
				Seen.Add(FString::Printf(TEXT("%s %s %.1f"), *UEnum::GetValueName(Kind), Path, Range));
			}
		};
	}
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderRead}),
		FLines({TEXT("ProviderRead Root/0:Attack/Body Success: EBtTraceKind::Enter: ") + Hop(Tree, TEXT("Root/0:Attack"), TEXT("Range")) + TEXT("BtFloatProvider = 1.000000"),
			TEXT("ProviderRead Root/1:Attack/Body Success: EBtTraceKind::Enter: ") + Hop(Tree, TEXT("Root/1:Attack"), TEXT("Range")) + TEXT("BtFloatProvider = 2.000000")}));
	// The first tick only enters the readers, so their Tick reads come from this one. Seen is not
	// cleared between the two and holds both ticks in order.
	Tree->Tick(0.1);
	EXPECT_EQ(Seen, FLines({TEXT("Enter Root/0:Attack/Body 1.0"), TEXT("Enter Root/1:Attack/Body 2.0"), TEXT("Tick Root/0:Attack/Body 1.0"), TEXT("Tick Root/1:Attack/Body 2.0")}));
}

namespace
{
	/** Calls nested Depth deep, each binding its parameter to the enclosing one; the innermost body is a reader. */
	struct FCallChain
	{
		TArray<FFloatSubtree> Levels;
		UBtNodeDefinition* Root = nullptr;

		// Depth must be at least 1, as the first and last levels are used directly. With Depth 3,
		// the P2 of L2 is bound to P1, P1 to P0, and P0 to the constant 4.0, so a read of P2 in
		// the leaf takes three hops.
		explicit FCallChain(int32 Depth)
		{
			for (int32 Level = 0; Level < Depth; ++Level)
			{
				Levels.Emplace(*FString::Printf(TEXT("L%d"), Level), *FString::Printf(TEXT("P%d"), Level));
			}
			// The leaf goes to the last level, and the loop below stops one level short of it so
			// that its body is not replaced. All levels exist by now, because a body calls the
			// next level.
			Levels.Last().Definition->SetRoot(Reader(TEXT("Leaf")));
			for (int32 Level = 0; Level + 1 < Depth; ++Level)
			{
				Levels[Level].Definition->SetRoot(Levels[Level + 1].Call(Levels[Level].Parameter));
			}
			// The outermost call is the root itself, with no composite around it, so it is
			// occurrence 0. The tampering test relies on that index.
			Root = Levels[0].Call(UBtFloatProvider::Constant(4.0));
		}

		/** The reader's route to the innermost parameter, from its Enter. */
		FString ReadInEnter(BtTest::FTree& Tree, bool& bRead, double& Value) const
		{
			// The chain has no branches, so the reader is the last entry of the occurrence table.
			const int32 Leaf = Tree.Definition->GetOccurrenceCount() - 1;
			UProviderReadTestTask* Task = Cast<UProviderReadTestTask>(Tree->GetNode(Leaf));
			FString Text;
			if (Task == nullptr)
			{
				ADD_FAILURE() << "no reader at the end of the chain";
				return Text;
			}
			const UBtFloatProvider* Innermost = Levels.Last().Parameter;
			// If the reader is not entered, Text stays empty and bRead and Value keep what the
			// caller put in them. Callers therefore start them with values the test would reject.
			Task->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
				if (Kind == EBtTraceKind::Enter)
				{
					bRead = Innermost->Read(Self.GetInputs(), Value);
					// Read gives the value but not the route, so the same provider is resolved a
					// second time for its text.
					Text = Route(Tree, Innermost, Self.GetInputs());
				}
			};
			Tree->Tick(0.1);
			return Text;
		}
	};

	int32 CountHops(const FString& Text)
	{
		int32 Hops = 0;
		const FString Arrow = TEXT(" -> ");
		// Moves one character at a time and includes an arrow at the very end. "a -> b -> c" gives
		// 2, and a text shorter than the arrow gives 0.
		for (int32 Index = 0; Index + Arrow.Len() <= Text.Len(); ++Index)
		{
			if (Text.Mid(Index, Arrow.Len()) == Arrow)
			{
				++Hops;
			}
		}
		return Hops;
	}
}

TEST(Forwarding, ChainsOf127HopsResolveAndA128thHopFails)
{
	{
		SCOPED_TRACE("127 nested calls");
		FCallChain Chain(127);
		BtTest::FTree Tree;
		ASSERT_TRUE(Tree.Start(Chain.Root));
		bool bRead = false;
		double Value = 0.0;
		const FString Text = Chain.ReadInEnter(Tree, bRead, Value);
		EXPECT_TRUE(bRead);
		EXPECT_DOUBLE_EQ(Value, 4.0);
		// The route runs from P126 down to P0, one hop for each of the 127 calls, and the last
		// arrow leads to the constant.
		EXPECT_EQ(CountHops(Text), 127);
		EXPECT_TRUE(Text.EndsWith(TEXT("].P0 -> BtFloatProvider"))) << Text.Right(80);
	}
	{
		// The compiler accepts no longer chain, so the outermost call is made to bind its
		// parameter to itself: the 128th hop is refused even though more would follow.
		SCOPED_TRACE("a 128th hop");
		FCallChain Chain(127);
		BtTest::FTree Tree;
		ASSERT_TRUE(StartTampered(Tree, Chain.Root, [&](TArray<FBtNodeOccurrence>& Table) {
			// Binds P0 to itself, with CallerScope 0 so that it is looked up again in the
			// outermost call's own frame. The route takes 126 hops from P126 to P1, the 127th
			// through P0, and then P0 again as the 128th.
			Table[0].Bindings[0].Value = Chain.Levels[0].Parameter;
			Table[0].Bindings[0].CallerScope = 0;
		}));
		bool bRead = true;
		double Value = -1.0;
		const FString Text = Chain.ReadInEnter(Tree, bRead, Value);
		EXPECT_FALSE(bRead);
		// A failed read writes 0.0 to its output, replacing the -1.0 set above.
		EXPECT_EQ(Value, 0.0);
		// The refused hop is still written to the route, so the text holds 128 arrows before the
		// failure message.
		EXPECT_EQ(CountHops(Text), 128);
		EXPECT_TRUE(Text.EndsWith(FString(TEXT("].P0 -> ")) + MissingProvider)) << Text.Right(80);
	}
}

TEST(Forwarding, AFrameMustBeLiveOnlyWhereTheCallbackMayWork)
{
	FFloatSubtree Attack(TEXT("Attack"), TEXT("Range"));
	Attack.Definition->SetRoot(Reader(TEXT("Probe")));
	BtTest::FTree Tree;
	ASSERT_TRUE(Tree.Start(Selector(TEXT("Root"), {Attack.Call(UBtFloatProvider::Constant(2.0)), Reader(TEXT("Outside"))})));
	const int32 Call = Tree.Find(TEXT("Root/0:Attack"));

	// Inside the body: read in the entry check, which refuses, so the selector keeps probing it.
	UProviderReadTestTask* Probe = Tree.Node<UProviderReadTestTask>(TEXT("Root/0:Attack/Body"));
	ASSERT_NE(Probe, nullptr);
	Probe->bCanEnter = false;
	Probe->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		double Range = 0.0;
		EXPECT_TRUE(Attack.Parameter->Read(Self.GetInputs(), Range)) << UEnum::GetValueName(Kind);
	};
	// Outside the call: its own scope has no frame; a context aimed at the finished call has its
	// frame only in pure checks.
	UProviderReadTestTask* Outside = Tree.Node<UProviderReadTestTask>(TEXT("Root/1:Outside"));
	ASSERT_NE(Outside, nullptr);
	// Makes the node run the callback in its continue check too, the second of the two pure checks
	// tested here.
	Outside->bCallbackInCanContinue = true;
	Outside->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		double Range = 0.0;
		FBtProviderContext Inputs = Self.GetInputs();
		// Tried in Tick alone, with the node's own scope. Together with the read below it accounts
		// for the two failure records expected for Tick, against one for Enter.
		if (Kind == EBtTraceKind::Tick)
		{
			EXPECT_FALSE(Attack.Parameter->Read(Inputs, Range));
		}
		// Inputs is a copy, so its scope can be pointed at the other call without affecting the
		// node.
		Inputs.Scope = Call;
		EXPECT_EQ(Attack.Parameter->Read(Inputs, Range), Kind == EBtTraceKind::CanEnter || Kind == EBtTraceKind::CanContinue) << UEnum::GetValueName(Kind);
	};

	Tree->Tick(0.1);
	// The call is running while its body's entry is checked.
	const FString RunningHop = FString::Printf(TEXT("Root/0:Attack[%d:%lld].Range -> "), Call, static_cast<long long>(Tree->GetActivationToken(Call).Activation));
	// Both hops name the same occurrence and differ in the activation: the running one carries the
	// token's number, which can still be read after the call has finished, and this one carries 0.
	const FString FinishedHop = Hop(Tree, TEXT("Root/0:Attack"), TEXT("Range"), false);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderRead}), FLines({
		TEXT("ProviderRead Root/0:Attack/Body Success: EBtTraceKind::CanEnter: ") + RunningHop + TEXT("BtFloatProvider = 2.000000"),
		TEXT("ProviderRead Root/1:Outside Success: EBtTraceKind::CanEnter: ") + FinishedHop + TEXT("BtFloatProvider = 2.000000"),
		FString(TEXT("ProviderRead Root/1:Outside Failure: EBtTraceKind::Enter: ")) + MissingFrame + TEXT(" = Read failed"),
	}));

	Tree->Tick(0.1);
	// The probe of the call reaches its body's entry check before the call is entered: the
	// static binding serves it, with activation 0.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderRead}), FLines({
		TEXT("ProviderRead Root/1:Outside Success: EBtTraceKind::CanContinue: ") + FinishedHop + TEXT("BtFloatProvider = 2.000000"),
		TEXT("ProviderRead Root/0:Attack/Body Success: EBtTraceKind::CanEnter: ") + FinishedHop + TEXT("BtFloatProvider = 2.000000"),
		FString(TEXT("ProviderRead Root/1:Outside Failure: EBtTraceKind::Tick: ")) + MissingFrame + TEXT(" = Read failed"),
		FString(TEXT("ProviderRead Root/1:Outside Failure: EBtTraceKind::Tick: ")) + MissingFrame + TEXT(" = Read failed"),
	}));
}

TEST(Forwarding, ABrokenBindingFailsAfterTheHopsTakenSoFar)
{
	struct FCase
	{
		const char* Name;
		// Receives the call's first binding and the list that holds it. A case that empties the
		// list must not use the first argument afterwards, since it refers into that list.
		std::function<void(FBtParameterBinding&, TArray<FBtParameterBinding>&)> Break;
		/** The route after the call's hop, or the whole route when there is no hop. */
		FString Expected;
		bool bHop;
	};
	// The hop is written once a binding is found. An emptied list therefore fails without one,
	// while a null, garbage or Int value fails after the hop through the call.
	const FCase Cases[] = {
		{"no binding for the parameter", [](FBtParameterBinding&, TArray<FBtParameterBinding>& Bindings) { Bindings.Reset(); }, MissingBinding, false},
		{"null value", [](FBtParameterBinding& Binding, TArray<FBtParameterBinding>&) { Binding.Value = nullptr; }, MissingProvider, true},
		{"garbage value", [](FBtParameterBinding& Binding, TArray<FBtParameterBinding>&) { Binding.Value->MarkAsGarbage(); }, MissingProvider, true},
		{"value of another family", [](FBtParameterBinding& Binding, TArray<FBtParameterBinding>&) { Binding.Value = UBtIntProvider::Constant(2); }, CapabilityMismatch, true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Subtree, constant and tree are built anew for each case, because Break damages them, for
		// instance by marking the constant as garbage.
		FFloatSubtree Attack(TEXT("Attack"), TEXT("Range"));
		Attack.Definition->SetRoot(Reader(TEXT("Strike")));
		BtTest::FTree Tree;
		ASSERT_TRUE(StartTampered(Tree, Sequence(TEXT("Root"), {Attack.Call(UBtFloatProvider::Constant(2.0))}), [&](TArray<FBtNodeOccurrence>& Table) {
			// Entry 0 is the sequence and entry 1 its first child, the call, which has one binding
			// for its one parameter.
			TArray<FBtParameterBinding>& Bindings = Table[1].Bindings;
			Case.Break(Bindings[0], Bindings);
		}));
		UProviderReadTestTask* Strike = Tree.Node<UProviderReadTestTask>(TEXT("Root/0:Attack/Body"));
		ASSERT_NE(Strike, nullptr);
		bool bRead = true;
		FString Text;
		Strike->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
			if (Kind == EBtTraceKind::Enter)
			{
				// Starts at -1.0 so that the check below shows the failed read setting it to 0.0.
				double Range = -1.0;
				bRead = Attack.Parameter->Read(Self.GetInputs(), Range);
				EXPECT_EQ(Range, 0.0);
				Text = Route(Tree, Attack.Parameter, Self.GetInputs());
			}
		};
		Tree->Tick(0.1);
		EXPECT_FALSE(bRead);
		EXPECT_EQ(Text, (Case.bHop ? Hop(Tree, TEXT("Root/0:Attack"), TEXT("Range")) : FString()) + Case.Expected);
	}
}

TEST(Forwarding, HopNumbersAreWrittenAsPrintfWritesThem)
{
	// Covers zero, both signs and both limits; the minimum is the special case, as its negation
	// does not fit in int64.
	for (const int64 Value : {int64(0), int64(7), int64(-7), int64(1234567890123), std::numeric_limits<int64>::max(), std::numeric_limits<int64>::min()})
	{
		// Starting with a bracket shows that AppendInteger adds to the text and does not replace
		// it.
		FString Text = TEXT("[");
		BtNumberText::AppendInteger(Text, Value);
		EXPECT_EQ(Text, FString::Printf(TEXT("[%lld"), static_cast<long long>(Value)));
	}
}
