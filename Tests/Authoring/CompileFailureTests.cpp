// Every way a compile can fail, each with the exact text it leaves in LastError, and what a
// failed compile leaves behind: nothing compiled, nothing sealed.

#include "CompileTestSupport.h"

#include "Controls/BtBuiltinControls.h"

#include <gtest/gtest.h>

#include <vector>

using namespace CompileTest;

namespace
{
	// One row of a failure table. ExpectFailure builds the tree with MakeRoot, compiles it in a
	// fresh definition and compares the outcome with Expected, so rows share no nodes and can be
	// added or reordered freely.
	struct FFailureCase
	{
		// Goes into the test trace, and is what tells a failing row apart from its neighbours,
		// since several rows expect the same text.
		const char* Name;
		// A function rather than a node, so the declarations and script classes of a row come into
		// being only when that row runs. It may return null, as the first row does.
		std::function<UBtNodeDefinition*()> MakeRoot;
		// The whole error text: path, colon, message. A path is the root's label, then
		// "/index:label" for each child and "/Body" for the root of a subtree, whatever that root
		// is labelled. A null root is written "Root" and a null child "<null>". Where an input or
		// parameter is at fault, its name stands between path and message.
		FString Expected;
	};

	/** Places Child as the only child of a root sequence labelled Main. */
	UBtNodeDefinition* Main(UBtNodeDefinition* Child)
	{
		// Child gets index 0, which is why the expected paths of rows built with this begin with
		// "Main/0:" followed by the child's label.
		return Sequence("Main", {Child});
	}

	// Derives from the guard class that other rows use as a good guard, so the flag is the only
	// thing that can make the compile refuse the result. Name should differ between rows, because
	// each call builds a class of its own.
	UClass* MakeFlaggedGuardClass(const TCHAR* Name, EClassFlags Flags)
	{
		return FScriptClassBuilder(Name, UCompileTestGuard::StaticClass()).Flags(Flags).Build();
	}

	// Failures found while visiting nodes: missing or repeated declarations, inputs, guards,
	// schemas, node classes and child counts. Apart from the row about the first failing input, a
	// tree here carries a single defect, so the expected text does not depend on the order of the
	// checks.
	std::vector<FFailureCase> MakeWalkFailureCases()
	{
		return {
			{"null root", [] { return nullptr; }, "Root: Missing node declaration."},
			{"null child slot", [] { return Sequence("Main", {Leaf("A"), nullptr}); }, "Main/1:<null>: Missing node declaration."},
			{"child marked as garbage",
				[] {
					// The pointer stays non-null after being marked, so this covers the validity
					// check rather than the null check. The label can still be read, hence
					// "0:Doomed" in the path instead of "<null>".
					UBtNodeDefinition* Doomed = Leaf("Doomed");
					Doomed->MarkAsGarbage();
					return Main(Doomed);
				},
				"Main/0:Doomed: Missing node declaration."},
			{"call of a definition without root",
				[] { return Main(UBtNodeDefinition::MakeCall(UBtSubtreeDefinition::Create(FName("Attack")))); },
				"Main/0:Attack/Body: Missing node declaration."},
			{"subtree class without Build",
				[] { return Main(UBtNodeDefinition::MakeNode(FScriptClassBuilder(TEXT("CompileFailureEmptySubtree"), UBtSubtree::StaticClass()).Build(), FName("Empty"))); },
				"Main/0:Empty/Body: Missing node declaration."},
			{"declaration below itself",
				[] {
					// Outer has to exist before Inner can list it, so the loop is closed
					// afterwards with AddChild. The error appears where Outer is met the second
					// time, two levels down.
					UBtNodeDefinition* Outer = Sequence("Outer");
					Outer->AddChild(Sequence("Inner", {Outer}));
					return Outer;
				},
				"Outer/0:Inner/0:Outer: Cycle in shared node declarations."},
			{"shared subtree calling itself",
				[] {
					// The two calls are different nodes, so neither is the repeated declaration.
					// What repeats is the sequence set as Loop's root: it is entered once at
					// "Main/0:Loop/Body" and again at "Main/0:Loop/Body/0:Loop/Body", where the
					// error is reported.
					UBtSubtreeDefinition* Loop = UBtSubtreeDefinition::Create(FName("Loop"));
					Loop->SetRoot(Sequence("Body", {UBtNodeDefinition::MakeCall(Loop)}));
					return Main(UBtNodeDefinition::MakeCall(Loop));
				},
				"Main/0:Loop/Body/0:Loop/Body: Cycle in shared node declarations."},
			{"repeated input name", [] { return Main(Leaf("A")->With(FName("Speed"), Int(1))->With(FName("speed"), Int(2))); },
				"Main/0:A: Node input names must be nonempty and unique."},
			{"call of a null definition", [] { return Main(UBtNodeDefinition::MakeCall(nullptr)); }, "Main/0:None: Missing shared subtree definition."},
			{"null input provider", [] { return Main(Leaf("A")->With(FName("Speed"), nullptr)); },
				"Main/0:A: Speed: Missing provider or required writable capability."},
			{"input provider without value family", [] { return Main(Leaf("A")->With(FName("Speed"), NewObject<UCompileTestFamilylessProvider>())); },
				"Main/0:A: Speed: Missing provider or required writable capability."},
			{"first failing input decides",
				[] { return Main(Leaf("A")->With(FName("Good"), Int(1))->With(FName("First"), nullptr)->With(FName("Second"), nullptr)); },
				"Main/0:A: First: Missing provider or required writable capability."},
			{"parameter used outside any call",
				[] { return Main(Leaf("A")->With(FName("Count"), MakeIntSubtree("Unused").Value)); },
				"Main/0:A: Count: Parameter is outside its caller scope: Value"},
			{"null guard", [] { return Main(Leaf("A")->Guard(nullptr)); }, "Main/0:A: Guard requires a concrete guard class."},
			{"abstract guard", [] { return Main(Leaf("A")->Guard(UCompileTestAbstractGuard::StaticClass())); }, "Main/0:A: Guard requires a concrete guard class."},
			{"guard slot holding a task class", [] { return Main(Leaf("A")->Guard(UCompileTestTask::StaticClass())); },
				"Main/0:A: Guard requires a concrete guard class."},
			{"deprecated guard", [] { return Main(Leaf("A")->Guard(MakeFlaggedGuardClass(TEXT("CompileFailureDeprecatedGuard"), CLASS_Deprecated))); },
				"Main/0:A: Guard requires a concrete guard class."},
			{"superseded guard", [] { return Main(Leaf("A")->Guard(MakeFlaggedGuardClass(TEXT("CompileFailureOldGuard"), CLASS_NewerVersionExists))); },
				"Main/0:A: Guard requires a concrete guard class."},
			{"later guard fails after a good one", [] { return Main(Leaf("A")->Guard(UCompileTestGuard::StaticClass())->Guard(nullptr)); },
				"Main/0:A: Guard requires a concrete guard class."},
			{"call of a definition without schema",
				[] {
					UBtSubtreeDefinition* Attack = UBtSubtreeDefinition::Create(FName("Attack"));
					// With a valid root in place, the missing schema is the only defect. The path
					// ends at the call, not at "/Body", because the schema is checked before the
					// body is entered.
					Attack->SetRoot(Leaf("Swing"));
					Attack->Parameters = nullptr;
					return Main(UBtNodeDefinition::MakeCall(Attack));
				},
				"Main/0:Attack: Missing Parameters schema."},
			{"call of a definition whose schema recorded an error",
				[] {
					UBtSubtreeDefinition* Attack = UBtSubtreeDefinition::Create(FName("Attack"));
					Attack->SetRoot(Leaf("Swing"));
					// The unusable name raises nothing here. The schema keeps the error, and it
					// surfaces only when a call of this definition is compiled.
					Attack->Parameters->BoolInput(NAME_None);
					return Main(UBtNodeDefinition::MakeCall(Attack));
				},
				"Main/0:Attack: Parameter names must be nonempty and unique; maximum 64 parameters per schema."},
			{"invalid kind", [] { return Main(UBtNodeDefinition::MakeCollection(EBtNodeKind::Invalid, FName("Odd"))); }, "Main/0:Odd: Invalid node kind."},
			{"kind past the last one", [] { return Main(UBtNodeDefinition::MakeCollection(EBtNodeKind(21), FName("Odd"))); }, "Main/0:Odd: Invalid node kind."},
			{"null node class", [] { return Main(UBtNodeDefinition::MakeNode(nullptr, FName("A"))); }, "Main/0:A: Node requires a concrete task, subtree or control class."},
			{"abstract task class", [] { return Main(UBtNodeDefinition::MakeNode(UCompileTestAbstractTask::StaticClass(), FName("A"))); },
				"Main/0:A: Node requires a concrete task, subtree or control class."},
			{"deprecated task class",
				[] {
					UClass* Old = FScriptClassBuilder(TEXT("CompileFailureDeprecatedTask"), UCompileTestTask::StaticClass()).Flags(CLASS_Deprecated).Build();
					return Main(UBtNodeDefinition::MakeNode(Old, FName("A")));
				},
				"Main/0:A: Node requires a concrete task, subtree or control class."},
			{"class that is no runtime node", [] { return Main(UBtNodeDefinition::MakeNode(UCompileTestGuard::StaticClass(), FName("A"))); },
				"Main/0:A: Node requires a concrete task, subtree or control class."},
			{"control kind without class", [] { return Main(UBtNodeDefinition::MakeCollection(EBtNodeKind::Control, FName("C"))); },
				"Main/0:C: Node requires a concrete task, subtree or control class."},
			{"task kind without class", [] { return Main(UBtNodeDefinition::MakeCollection(EBtNodeKind::Task, FName("T"))); },
				"Main/0:T: Node requires a concrete task, subtree or control class."},
			{"bindings on a task",
				[] { return Main(Leaf("A")->Bind(MakeIntSubtree("Unused").Value, Int(1))); },
				"Main/0:A: Only a shared subtree call accepts parameter bindings."},
			{"validation refused with a reason", [] { return Main(UBtNodeDefinition::MakeNode(UCompileTestPickyTask::StaticClass(), FName("P"))->With(FName("Forbidden"), Int(1))); },
				"Main/0:P: Forbidden input."},
			{"validation refused without a reason", [] { return Main(UBtNodeDefinition::MakeNode(UCompileTestPickyTask::StaticClass(), FName("P"))->With(FName("Silent"), Int(1))); },
				"Main/0:P: "},
			{"control arity",
				[] {
					// Only the class default of MinChildren is changed. Compiling a node of this
					// class must therefore read its limits from the class, not from the built-in
					// sequence it derives from.
					UClass* Pair = FScriptClassBuilder(TEXT("CompileFailurePair"), UBtControl_Sequence::StaticClass())
						.Defaults<UBtControl>([](UBtControl& Control) { Control.MinChildren = 2; })
						.Build();
					// One valid child against a minimum of 2, so the count alone is wrong.
					return Main(UBtNodeDefinition::MakeNode(Pair, FName("Pair"))->AddChild(Leaf("Only")));
				},
				"Main/0:Pair: Control requires 2..4096 children."},
			{"subtree class placing itself",
				[] {
					// The body has to place the class it belongs to, so the class is made first
					// and the body filled in afterwards through the shared probe.
					auto Probe = std::make_shared<FBuildProbe>();
					UClass* Nested = MakeSubtreeClass(TEXT("CompileFailureNested"), Probe);
					// Each run of this function creates new nodes, so no declaration ever repeats
					// and the shared-declaration cycle check has nothing to find. The recursion
					// has to be recognised by class. With NAME_None as label, the path shows the
					// class name instead.
					Probe->Body = [Nested] { return Sequence("Body", {UBtNodeDefinition::MakeNode(Nested, NAME_None)}); };
					return Main(UBtNodeDefinition::MakeNode(Nested, NAME_None));
				},
				"Main/0:CompileFailureNested/Body/0:CompileFailureNested: Recursive subtree class invocation."},
		};
	}

	// Failures in matching a call's arguments to its schema, and in the scope where a parameter is
	// used. The subtrees that are called all have a valid root, so a missing body cannot hide the
	// binding error.
	std::vector<FFailureCase> MakeBindingFailureCases()
	{
		return {
			{"parameter bound twice",
				[] {
					FIntSubtree Attack = MakeIntSubtree("Attack");
					Attack.Definition->SetRoot(Leaf("Swing"));
					// Both values are usable ints; binding the same parameter twice is refused
					// even so, rather than letting the first or last one win.
					return Main(UBtNodeDefinition::MakeCall(Attack.Definition)->Bind(Attack.Value, Int(1))->Bind(Attack.Value, Int(2)));
				},
				"Main/0:Attack: Duplicate or foreign-schema parameter binding."},
			{"parameter of another schema bound",
				[] {
					FIntSubtree Attack = MakeIntSubtree("Attack");
					Attack.Definition->SetRoot(Leaf("Swing"));
					// The first Bind satisfies Attack's own parameter, leaving the foreign one as
					// the only defect. Both parameters are named Value, so this also shows that
					// parameters are matched by object and not by name.
					return Main(UBtNodeDefinition::MakeCall(Attack.Definition)->Bind(Attack.Value, Int(1))->Bind(MakeIntSubtree("Other").Value, Int(2)));
				},
				"Main/0:Attack: Duplicate or foreign-schema parameter binding."},
			{"float parameter bound to an int",
				[] {
					UBtSubtreeDefinition* Move = UBtSubtreeDefinition::Create(FName("Move"));
					UBtFloatProvider* Speed = Move->Parameters->FloatInput(FName("Speed"));
					Move->SetRoot(Leaf("Walk"));
					// An int is not converted to a float: the value family has to match exactly.
					return Main(UBtNodeDefinition::MakeCall(Move)->Bind(Speed, Int(3)));
				},
				"Main/0:Move: Speed: missing or wrong-type binding/default."},
			{"unbound parameter without default",
				[] {
					FIntSubtree Attack = MakeIntSubtree("Attack");
					Attack.Definition->SetRoot(Leaf("Swing"));
					return Main(UBtNodeDefinition::MakeCall(Attack.Definition));
				},
				"Main/0:Attack: Value: missing or wrong-type binding/default."},
			{"null binding does not fall back to the default",
				[] {
					UBtSubtreeDefinition* Attack = UBtSubtreeDefinition::Create(FName("Attack"));
					UBtIntProvider* Value = Attack->Parameters->IntInput(FName("Value"), Int(3));
					Attack->SetRoot(Leaf("Swing"));
					// An explicit null counts as bound, so the default of 3 is not consulted and
					// the null itself is rejected.
					return Main(UBtNodeDefinition::MakeCall(Attack)->Bind(Value, nullptr));
				},
				"Main/0:Attack: Value: missing or wrong-type binding/default."},
			{"foreign binding reported before an earlier wrong-type binding",
				[] {
					UBtSubtreeDefinition* Move = UBtSubtreeDefinition::Create(FName("Move"));
					UBtFloatProvider* Speed = Move->Parameters->FloatInput(FName("Speed"));
					Move->SetRoot(Leaf("Walk"));
					// Speed is bound first and has the wrong type, yet the second binding is
					// reported. All bindings are checked for belonging to the schema before any
					// value is checked, which is also why the message names no parameter.
					return Main(UBtNodeDefinition::MakeCall(Move)->Bind(Speed, Int(3))->Bind(MakeIntSubtree("Other").Value, Int(2)));
				},
				"Main/0:Move: Duplicate or foreign-schema parameter binding."},
			{"call's own input checked in its caller's scope",
				[] {
					FIntSubtree Attack = MakeIntSubtree("Attack");
					Attack.Definition->SetRoot(Leaf("Swing"));
					// Inputs on a call are evaluated by its caller. Attack.Value has a meaning
					// only inside Attack's body, and here the caller is the top level, so binding
					// it to 1 on the same call does not help.
					return Main(UBtNodeDefinition::MakeCall(Attack.Definition)->Bind(Attack.Value, Int(1))->With(FName("Own"), Attack.Value));
				},
				"Main/0:Attack: Own: Parameter is outside its caller scope: Value"},
			{"parameter bound to itself",
				[] {
					FIntSubtree Attack = MakeIntSubtree("Attack");
					Attack.Definition->SetRoot(Leaf("Swing"));
					// Arguments are evaluated in the caller's scope too, so a parameter cannot
					// supply itself. The first "Value" in the message is the parameter being
					// bound, the second the provider that was refused.
					return Main(UBtNodeDefinition::MakeCall(Attack.Definition)->Bind(Attack.Value, Attack.Value));
				},
				"Main/0:Attack: Value: Parameter is outside its caller scope: Value"},
			{"in-out parameter bound to a constant",
				[] {
					UBtSubtreeDefinition* Count = UBtSubtreeDefinition::Create(FName("Count"));
					UBtIntSlot* Total = Count->Parameters->IntInOut(FName("Total"));
					Count->SetRoot(Leaf("Add"));
					// The constant is of the right family, so it passes the type check and fails
					// only for not being writable. That is why the message differs from the
					// wrong-type rows.
					return Main(UBtNodeDefinition::MakeCall(Count)->Bind(Total, Int(0)));
				},
				"Main/0:Count: Total: Missing provider or required writable capability."},
			{"argument is a parameter of no enclosing call",
				[] {
					FIntSubtree Attack = MakeIntSubtree("Attack");
					Attack.Definition->SetRoot(Leaf("Swing"));
					return Main(UBtNodeDefinition::MakeCall(Attack.Definition)->Bind(Attack.Value, MakeIntSubtree("Other").Value));
				},
				"Main/0:Attack: Value: Parameter is outside its caller scope: Value"},
			{"in-out parameter forwarded to a read-only parameter",
				[] {
					UBtSubtreeDefinition* Inner = UBtSubtreeDefinition::Create(FName("Inner"));
					UBtIntSlot* Total = Inner->Parameters->IntInOut(FName("Total"));
					Inner->SetRoot(Leaf("Add"));
					FIntSubtree Outer = MakeIntSubtree("Outer");
					// The inner call is itself the root of Outer's body, so its path is
					// "Main/0:Outer/Body" with no child index. Outer.Value is a valid int in that
					// scope, but a read-only one, and Total needs a slot it can write to.
					Outer.Definition->SetRoot(UBtNodeDefinition::MakeCall(Inner)->Bind(Total, Outer.Value));
					return Main(UBtNodeDefinition::MakeCall(Outer.Definition)->Bind(Outer.Value, Int(1)));
				},
				"Main/0:Outer/Body: Total: Missing provider or required writable capability."},
			{"body input checked in the call's scope",
				[] {
					FIntSubtree Attack = MakeIntSubtree("Attack");
					// The leaf runs inside the Attack call, whose schema does have a bound
					// parameter named Value. The input refers to a different parameter object of
					// that name, so it finds no binding there.
					Attack.Definition->SetRoot(Leaf("Swing")->With(FName("Power"), MakeIntSubtree("Other").Value));
					return Main(UBtNodeDefinition::MakeCall(Attack.Definition)->Bind(Attack.Value, Int(1)));
				},
				"Main/0:Attack/Body: Power: Parameter is outside its caller scope: Value"},
		};
	}

	// Uses only EXPECT checks, so a failing row does not keep the remaining rows from running.
	void ExpectFailure(const FFailureCase& Case)
	{
		SCOPED_TRACE(Case.Name);
		UBtNodeDefinition* Root = Case.MakeRoot();
		UBtDefinition* Definition = NewDefinition();
		EXPECT_FALSE(Definition->Compile(Root));
		EXPECT_EQ(Definition->GetLastError(), Case.Expected);
		EXPECT_FALSE(Definition->IsCompiled());
		EXPECT_EQ(Definition->GetOccurrenceCount(), 0);
		EXPECT_FALSE(Definition->GetVersion().IsValid());
		// The root is null in one row and must not be dereferenced. Where there is a root, it has
		// to stay unsealed so that it can still be edited and compiled again.
		if (IsValid(Root))
		{
			EXPECT_FALSE(Root->IsSealed());
		}
	}
}

TEST(CompileFailure, WalkChecksReportPathAndMessage)
{
	for (const FFailureCase& Case : MakeWalkFailureCases())
	{
		ExpectFailure(Case);
	}
}

TEST(CompileFailure, BindingChecksReportPathNameAndMessage)
{
	for (const FFailureCase& Case : MakeBindingFailureCases())
	{
		ExpectFailure(Case);
	}
}

TEST(CompileFailure, FirstFailingCheckDecides)
{
	// A declaration broken in several ways reports the earliest check: configuration error over
	// inputs, inputs over guards, guards over the class, the class over bindings.
	UBtNodeDefinition* Broken = UBtNodeDefinition::MakeNode(nullptr, FName("A"))
		->Bind(MakeIntSubtree("Unused").Value, Int(1))
		->Guard(nullptr)
		->With(FName("Speed"), nullptr);
	UBtDefinition* Definition = NewDefinition();
	// With returns a separate declaration and leaves Broken as it was. The next step depends on
	// this: if the empty name had been added to Broken itself, the same configuration error would
	// come back instead of the one about Speed.
	EXPECT_FALSE(Definition->Compile(Main(Broken->With(NAME_None, Int(1)))));
	EXPECT_EQ(Definition->GetLastError(), "Main/0:A: Node input names must be nonempty and unique.");

	Definition = NewDefinition();
	EXPECT_FALSE(Definition->Compile(Main(Broken)));
	EXPECT_EQ(Definition->GetLastError(), "Main/0:A: Speed: Missing provider or required writable capability.");

	Definition = NewDefinition();
	// Broken still carries its null input, so later steps build smaller nodes, each leaving out
	// the defect reported before it. Here the guard and the class are wrong, and the guard is
	// reported.
	EXPECT_FALSE(Definition->Compile(Main(UBtNodeDefinition::MakeNode(nullptr, FName("A"))->Guard(nullptr))));
	EXPECT_EQ(Definition->GetLastError(), "Main/0:A: Guard requires a concrete guard class.");

	Definition = NewDefinition();
	EXPECT_FALSE(Definition->Compile(Main(UBtNodeDefinition::MakeNode(nullptr, FName("A"))->Bind(MakeIntSubtree("Unused").Value, Int(1)))));
	EXPECT_EQ(Definition->GetLastError(), "Main/0:A: Node requires a concrete task, subtree or control class.");

	// Children are compiled only after their parent passed every check of its own.
	Definition = NewDefinition();
	// Both the root's guard and its only child are bad. The path is "Main" and not
	// "Main/0:<null>", which shows that the child was not reached.
	EXPECT_FALSE(Definition->Compile(Sequence("Main", {nullptr})->Guard(nullptr)));
	EXPECT_EQ(Definition->GetLastError(), "Main: Guard requires a concrete guard class.");
}

TEST(CompileFailure, RefusedWhenCompiledOrCompiling)
{
	UBtNodeDefinition* Root = Sequence("Main", {Leaf("A")});
	UBtDefinition* Definition = NewDefinition();
	ASSERT_TRUE(Definition->Compile(Root));
	// Kept to show below that the refused compile did not issue a new version.
	const FGuid Version = Definition->GetVersion();

	// This tree has three nodes and the compiled one has two, so the occurrence count below tells
	// which of them the definition holds. The refusal still replaces the last error, although the
	// compiled result stays intact.
	EXPECT_FALSE(Definition->Compile(Sequence("Other", {Leaf("B"), Leaf("C")})));
	EXPECT_EQ(Definition->GetLastError(), "Cannot compile a sealed definition or reenter compilation.");
	EXPECT_TRUE(Definition->IsCompiled());
	EXPECT_EQ(Definition->GetVersion(), Version);
	ASSERT_EQ(Definition->GetOccurrenceCount(), 2);
	EXPECT_EQ(Definition->GetOccurrenceDefinition(0), Root);
}

TEST(CompileFailure, CorrectedCompileSucceedsAfterFailure)
{
	FIntSubtree Attack = MakeIntSubtree("Attack");
	UBtNodeDefinition* Body = Leaf("Swing")->With(FName("Power"), Attack.Value);
	Attack.Definition->SetRoot(Body);
	UBtNodeDefinition* Call = UBtNodeDefinition::MakeCall(Attack.Definition);
	// Two defects on purpose: the call lacks its argument and the second child is null. Children
	// are compiled in order, so the call is reported first.
	UBtNodeDefinition* Root = Sequence("Main", {Call, nullptr});

	UBtDefinition* Definition = NewDefinition();
	ASSERT_FALSE(Definition->Compile(Root));
	EXPECT_EQ(Definition->GetLastError(), "Main/0:Attack: Value: missing or wrong-type binding/default.");

	// The failure touched nothing, so the same objects can be fixed and compiled again.
	EXPECT_TRUE(Attack.Definition->TrySetRoot(Body));
	// Bind returns a new call and leaves Call unbound, so binding the same parameter again further
	// down is no duplicate. With the argument supplied, child 0 and its body pass, and the null at
	// index 1 is what fails.
	UBtNodeDefinition* FixedRoot = Sequence("Main", {Call->Bind(Attack.Value, Int(5)), nullptr});
	ASSERT_FALSE(Definition->Compile(FixedRoot));
	EXPECT_EQ(Definition->GetLastError(), "Main/1:<null>: Missing node declaration.");
	// Attack and its body had passed their checks before the second child failed. They are still
	// unsealed, so sealing must wait until the whole tree has compiled.
	EXPECT_FALSE(Attack.Definition->IsSealed());
	EXPECT_FALSE(Body->IsSealed());

	ASSERT_TRUE(Definition->Compile(Sequence("Main", {Call->Bind(Attack.Value, Int(5))})));
	// Success clears the message left by the two failed attempts.
	EXPECT_EQ(Definition->GetLastError(), "");
	// Main, the call and Swing: the body of a called subtree counts as an occurrence of its own.
	EXPECT_EQ(Definition->GetOccurrenceCount(), 3);
	EXPECT_TRUE(Definition->GetVersion().IsValid());
}
