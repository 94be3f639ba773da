// The placement-by-placement walk that builds the occurrence table; nothing outside the compiler changes before Seal.
#include "Compiler/BtDefinitionCompiler.h"

#include "BtControl.h"
#include "BtGuard.h"
#include "BtNodeDefinition.h"
#include "BtParameters.h"
#include "BtRuntimeNode.h"
#include "BtSubtree.h"
#include "BtSubtreeDefinition.h"
#include "BtTask.h"
#include "Controls/BtBuiltinControls.h"

namespace
{
	// Turns trees of node declarations into one flat table of occurrences, where each placement
	// gets its own entry, even when a declaration is placed twice. CompileTree starts a walk, and
	// CompileNode checks a placement, appends its entry and then descends into a called
	// definition's root, a subtree class's body or the plain children. The table, the visited map
	// and the built bodies are shared by the trees of one compile. The first failure writes the
	// error and unwinds as -1 without cleaning up, so a failed compiler must be dropped. Seal and
	// TakeTable belong after the last successful walk.
	const TCHAR* const MissingDeclarationError = TEXT("Missing node declaration.");
	const TCHAR* const LimitsError = TEXT("Definition exceeds 128 levels or 4096 occurrences.");
	const TCHAR* const CycleError = TEXT("Cycle in shared node declarations.");
	const TCHAR* const TooManyInputsError = TEXT("A declaration supports at most 64 inputs/bindings.");
	const TCHAR* const TooManyGuardsError = TEXT("A declaration supports at most 64 guards.");
	const TCHAR* const GuardClassError = TEXT("Guard requires a concrete guard class.");
	const TCHAR* const MissingSchemaError = TEXT("Missing Parameters schema.");
	const TCHAR* const InvalidKindError = TEXT("Invalid node kind.");
	const TCHAR* const NodeClassError = TEXT("Node requires a concrete task, subtree or control class.");
	const TCHAR* const BindingsOnNonCallError = TEXT("Only a shared subtree call accepts parameter bindings.");
	const TCHAR* const RecursiveSubtreeClassError = TEXT("Recursive subtree class invocation.");

	// Shared calls and subtree classes have the same kind, and only the shared definition tells
	// them apart. ChooseNodeClass and CompileNode both ask here, so the chosen class matches the
	// way the body is compiled.
	bool IsSharedSubtreeCall(const UBtNodeDefinition& Declaration)
	{
		return Declaration.GetKind() == EBtNodeKind::Subtree && Declaration.GetSharedSubtree() != nullptr;
	}

	/** The base a declaration's class must derive from, by kind; null for kinds that run nothing. */
	UClass* GetRequiredBase(EBtNodeKind Kind)
	{
		if (Kind == EBtNodeKind::Task)
		{
			return UBtTask::StaticClass();
		}
		if (Kind == EBtNodeKind::Subtree)
		{
			return UBtSubtree::StaticClass();
		}
		// This range check relies on the control kinds being contiguous in EBtNodeKind, from
		// Selector to Control. A kind inserted between them would be held to the UBtControl base.
		if (uint8(Kind) >= uint8(EBtNodeKind::Selector) && uint8(Kind) <= uint8(EBtNodeKind::Control))
		{
			return UBtControl::StaticClass();
		}
		return nullptr;
	}

	/** Room reserved for a label when building a child path; longer labels simply grow the text. */
	constexpr int32 LabelLengthHint = 24;

	FString BodyPath(const FString& NodePath)
	{
		return NodePath + TEXT("/Body");
	}

	/** "%s/%d:%s" of the parent path, the child's position and its label ("<null>" for an empty slot), without formatting. */
	FString ChildPath(const FString& ParentPath, int32 Position, const UBtNodeDefinition* Child)
	{
		constexpr int32 MaxPositionDigits = 10;
		TCHAR Digits[MaxPositionDigits];
		int32 DigitCount = 0;
		// Digits come out lowest first and are appended in reverse below. Position 12 is stored as
		// 2, 1 and written as 12, so parent "Root" and label "Move" give "Root/12:Move". The
		// do-while makes position 0 still yield one digit.
		do
		{
			Digits[DigitCount++] = TCHAR(TEXT('0') + Position % 10);
			Position /= 10;
		} while (Position > 0);

		FString Path;
		Path.Reserve(ParentPath.Len() + DigitCount + 2 + LabelLengthHint);
		Path += ParentPath;
		Path += TEXT('/');
		while (DigitCount > 0)
		{
			Path += Digits[--DigitCount];
		}
		Path += TEXT(':');
		if (Child != nullptr)
		{
			Child->GetLabel().AppendString(Path);
		}
		else
		{
			Path += TEXT("<null>");
		}
		return Path;
	}
}

// Only a reference to the error text is kept, so the caller's string must outlive the compiler.
FBtDefinitionCompiler::FBtDefinitionCompiler(FString& OutError) : Error(OutError)
{
	// The limit bounds the table, so it never reallocates while the walk runs.
	Table.Reserve(MaxOccurrences);
}

// A top-level tree has no parent and no enclosing call, hence both -1 values. Later trees continue
// the same table, so their root index is not 0.
int32 FBtDefinitionCompiler::CompileTree(UBtNodeDefinition* Root, FString Path)
{
	return CompileNode(Root, -1, 0, std::move(Path), -1);
}

// Callers that see -1 return without calling Fail again, so the path reported is that of the
// placement that failed, not of an ancestor.
void FBtDefinitionCompiler::Fail(const FString& Path, const FString& Message)
{
	Error = Path + TEXT(": ") + Message;
}

// Entries are appended before their descendants, which puts a parent at a lower index than its
// children. A root with children A and C, where A has child B, gives root 0, A 1, B 2 and C 3.
// Scope is the index of the call whose body holds this placement, or -1 outside any call.
int32 FBtDefinitionCompiler::CompileNode(UBtNodeDefinition* Declaration, int32 Parent, int32 Depth, FString Path, int32 Scope)
{
	if (!IsValid(Declaration))
	{
		Fail(Path, MissingDeclarationError);
		return -1;
	}
	// Depth starts at 0, so depths 0 to 127 pass and 128 fails. The depth limit also bounds the
	// recursion of this walk.
	if (Depth >= MaxLevels || Table.Num() >= MaxOccurrences)
	{
		Fail(Path, LimitsError);
		return -1;
	}
	// Only a declaration that is its own ancestor is a cycle; a false flag means an earlier
	// placement is finished, and placing it again is allowed. This also stops a shared definition
	// that calls itself, because its root is met again on the path.
	if (const bool* bOnPath = VisitedOnPath.Find(Declaration); bOnPath != nullptr && *bOnPath)
	{
		Fail(Path, CycleError);
		return -1;
	}
	if (!Declaration->GetConfigurationError().IsEmpty())
	{
		Fail(Path, Declaration->GetConfigurationError());
		return -1;
	}
	if (!CheckInputsAndGuards(*Declaration, Scope, Path))
	{
		return -1;
	}
	UClass* NodeClass = ChooseNodeClass(*Declaration, Path);
	if (NodeClass == nullptr)
	{
		return -1;
	}
	const UBtRuntimeNode* ClassDefault = NodeClass->GetDefaultObject<UBtRuntimeNode>();
	// Validation runs on the class default object, since no runtime node exists during a compile.
	// It comes before the entry is added, so a rejected declaration never enters the table.
	FString ValidationError;
	if (ClassDefault == nullptr || !ClassDefault->ValidateDeclaration(Declaration, ValidationError))
	{
		Fail(Path, ValidationError);
		return -1;
	}

	const int32 Index = Table.Num();
	FBtNodeOccurrence& Occurrence = Table.AddDefaulted_GetRef();
	Occurrence.Definition = Declaration;
	Occurrence.NodeClass = NodeClass;
	Occurrence.Parent = Parent;
	// Path is moved from here on; later failures for this node read the text from
	// Table[Index].Path.
	Occurrence.Path = std::move(Path);
	Occurrence.Scope = Scope;
	if (!VisitedOnPath.Contains(Declaration))
	{
		PlacedObjects.Emplace(Declaration);
	}
	VisitedOnPath.Add(Declaration, true);

	bool bBelowCompiled = false;
	if (IsSharedSubtreeCall(*Declaration))
	{
		bBelowCompiled = CompileCallBody(*Declaration, Index, Depth, Scope);
	}
	else if (Declaration->GetKind() == EBtNodeKind::Subtree)
	{
		bBelowCompiled = CompileSubtreeClassBody(*Declaration, NodeClass, Index, Depth, Scope);
	}
	else
	{
		bBelowCompiled = CompileChildren(*Declaration, Index, Depth, Scope);
	}
	if (!bBelowCompiled)
	{
		return -1;
	}
	// The key stays in the map because Seal walks it to find every placed declaration.
	VisitedOnPath.Add(Declaration, false);
	return Index;
}

bool FBtDefinitionCompiler::CheckInputsAndGuards(const UBtNodeDefinition& Declaration, int32 Scope, const FString& Path)
{
	const TMap<FName, UBtProvider*>& Inputs = Declaration.GetInputs();
	if (Inputs.Num() > MaxInputsOrBindings || Declaration.GetBindings().Num() > MaxInputsOrBindings)
	{
		Fail(Path, TooManyInputsError);
		return false;
	}
	for (const auto& Input : Inputs)
	{
		// An input demands writability exactly when its own provider offers it.
		const bool bRequireWritable = Input.Value != nullptr && Input.Value->IsWritable();
		FString UseError;
		if (!BtParameterBindingCheck::ValidateProviderUse(Table, Input.Value, Scope, bRequireWritable, UseError))
		{
			Fail(Path, Input.Key.ToString() + TEXT(": ") + UseError);
			return false;
		}
	}

	const TArray<TSubclassOf<UBtGuard>>& Guards = Declaration.GetGuards();
	if (Guards.Num() > MaxGuards)
	{
		Fail(Path, TooManyGuardsError);
		return false;
	}
	for (const TSubclassOf<UBtGuard>& Guard : Guards)
	{
		const UClass* GuardClass = Guard.Get();
		if (GuardClass == nullptr || !GuardClass->IsChildOf(UBtGuard::StaticClass()) || !GuardClass->IsConcrete())
		{
			Fail(Path, GuardClassError);
			return false;
		}
	}
	return true;
}

UClass* FBtDefinitionCompiler::ChooseNodeClass(const UBtNodeDefinition& Declaration, const FString& Path)
{
	// Calls are handled first because their kind would otherwise demand a UBtSubtree class below.
	// They are also the only declarations that may carry bindings.
	if (IsSharedSubtreeCall(Declaration))
	{
		const UBtParameters* Schema = Declaration.GetSharedSubtree()->Parameters;
		if (Schema == nullptr)
		{
			Fail(Path, MissingSchemaError);
			return nullptr;
		}
		if (const FString SchemaError = Schema->GetLastError(); !SchemaError.IsEmpty())
		{
			Fail(Path, SchemaError);
			return nullptr;
		}
		// A call runs its body as the only child of a sequence.
		return UBtControl_Sequence::StaticClass();
	}

	const UClass* RequiredBase = GetRequiredBase(Declaration.GetKind());
	if (RequiredBase == nullptr)
	{
		Fail(Path, InvalidKindError);
		return nullptr;
	}
	UClass* NodeClass = Declaration.GetNodeClass().Get();
	if (NodeClass == nullptr || !NodeClass->IsConcrete() || !NodeClass->IsChildOf(RequiredBase))
	{
		Fail(Path, NodeClassError);
		return nullptr;
	}
	if (!Declaration.GetBindings().IsEmpty())
	{
		Fail(Path, BindingsOnNonCallError);
		return nullptr;
	}
	return NodeClass;
}

// ChooseNodeClass has already refused a call without a schema. For a call at index 5 in scope -1,
// the body compiles with scope 5: a parameter used there finds its binding in Table[5], and the
// bound argument is then checked in scope -1.
bool FBtDefinitionCompiler::CompileCallBody(UBtNodeDefinition& Declaration, int32 Index, int32 Depth, int32 Scope)
{
	UBtSubtreeDefinition* Called = Declaration.GetSharedSubtree();
	UBtParameters* Schema = Called->Parameters;
	Table[Index].Schema = Schema;

	// Resolved before the body compiles, so that uses inside the body find the call complete.
	TArray<FBtParameterBinding> Bindings;
	FString BindingError;
	if (!BindingResolver.Resolve(Table, Declaration, *Schema, Scope, Bindings, BindingError))
	{
		Fail(Table[Index].Path, BindingError);
		return false;
	}
	Table[Index].Bindings = std::move(Bindings);
	if (!CalledDefinitions.Contains(Called))
	{
		CalledDefinitions.Add(Called);
		PlacedObjects.Emplace(Called);
	}

	// The body runs in the call's own scope; the call node stays in its caller's.
	const int32 BodyIndex = CompileNode(Called->GetRoot(), Index, Depth + 1, BodyPath(Table[Index].Path), Index);
	if (BodyIndex == -1)
	{
		return false;
	}
	Table[Index].Children.Add(BodyIndex);
	return true;
}

bool FBtDefinitionCompiler::CompileSubtreeClassBody(UBtNodeDefinition& Declaration, UClass* SubtreeClass, int32 Index, int32 Depth, int32 Scope)
{
	// The inner block ends the State reference before the recursion below, which may add classes
	// and move the map's entries.
	UBtNodeDefinition* Body = nullptr;
	{
		FSubtreeClassState& State = SubtreeClasses.FindOrAdd(SubtreeClass);
		// An open class means this placement lies inside a body of the same class, even if another
		// declaration placed it. Refusing here comes before any further Build.
		if (State.bOpen)
		{
			Fail(Table[Index].Path, RecursiveSubtreeClassError);
			return false;
		}
		State.bOpen = true;
		Body = FindOrBuildBody(Declaration, SubtreeClass, State);
	}
	// Recorded even when Body is null; CompileNode then fails on it, and Seal is not reached.
	BodyAssignments.Add(&Declaration, Body);

	// A subtree class has no parameters: its body stays in the node's scope.
	const int32 BodyIndex = CompileNode(Body, Index, Depth + 1, BodyPath(Table[Index].Path), Scope);
	if (BodyIndex == -1)
	{
		return false;
	}
	Table[Index].Children.Add(BodyIndex);
	// Looked up again: compiling the body may have added classes and moved the entries.
	SubtreeClasses.FindChecked(SubtreeClass).bOpen = false;
	return true;
}

UBtNodeDefinition* FBtDefinitionCompiler::FindOrBuildBody(const UBtNodeDefinition& Declaration, UClass* SubtreeClass, FSubtreeClassState& State)
{
	// A body stored by an earlier successful compile is reused without building again.
	if (UBtNodeDefinition* StoredBody = Declaration.GetSubtreeRoot())
	{
		return StoredBody;
	}
	// A separate flag, because a null BuiltBody may also be the result of a Build that already
	// ran. Declarations of one class without a stored body share the one built here, and each
	// placement of it gets its own entries.
	if (!State.bBuilt)
	{
		State.bBuilt = true;
		State.BuiltBody = SubtreeClass->GetDefaultObject<UBtSubtree>()->Build();
		if (State.BuiltBody != nullptr)
		{
			BuiltBodies.Emplace(State.BuiltBody);
		}
	}
	return State.BuiltBody;
}

bool FBtDefinitionCompiler::CompileChildren(const UBtNodeDefinition& Declaration, int32 Index, int32 Depth, int32 Scope)
{
	// Indexed rather than iterated: validation code run further down may append to an unsealed declaration.
	for (int32 ChildPosition = 0; ChildPosition < Declaration.GetChildren().Num(); ++ChildPosition)
	{
		UBtNodeDefinition* Child = Declaration.GetChildren()[ChildPosition];
		const int32 ChildIndex = CompileNode(Child, Index, Depth + 1, ChildPath(Table[Index].Path, ChildPosition, Child), Scope);
		if (ChildIndex == -1)
		{
			return false;
		}
		Table[Index].Children.Add(ChildIndex);
	}
	return true;
}

// Built bodies need no separate sealing: they were compiled as nodes, so they are keys of
// VisitedOnPath too. The flag values are not read.
void FBtDefinitionCompiler::Seal()
{
	for (const auto& Assignment : BodyAssignments)
	{
		Assignment.Key->SubtreeRoot = Assignment.Value;
	}
	for (const auto& Visited : VisitedOnPath)
	{
		Visited.Key->bSealed = true;
	}
	for (UBtSubtreeDefinition* Called : CalledDefinitions)
	{
		Called->bSealed = true;
		if (Called->Parameters != nullptr)
		{
			Called->Parameters->bSealed = true;
		}
	}
}

TArray<FBtNodeOccurrence> FBtDefinitionCompiler::TakeTable()
{
	// Parent, Scope and Children are indices rather than pointers, so they stay correct when the
	// table moves or shrinks.
	TArray<FBtNodeOccurrence> Result = std::move(Table);
	// The walk reserved the limit; the definition keeps only what it uses.
	Result.Shrink();
	return Result;
}
