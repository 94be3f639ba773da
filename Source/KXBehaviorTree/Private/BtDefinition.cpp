// Definition building and compiling; a failed compile leaves the table, the globals and every seal as they were.
#include "BtDefinition.h"

#include "Compiler/BtDefinitionCompiler.h"
#include "BtNodeDefinition.h"
#include "BtParameters.h"
#include "Providers/BtProvider.h"

namespace
{
	const TCHAR* const SealedOrReenteredError = TEXT("Cannot compile a sealed definition or reenter compilation.");
	const TCHAR* const TooManyGlobalsError = TEXT("A definition supports at most 64 globals.");

	/** Holds a compile's in-progress flag for one scope, so that every way out clears it. */
	class FCompilingScope
	{
	public:
		explicit FCompilingScope(bool& bInFlag) : bFlag(bInFlag) { bFlag = true; }
		~FCompilingScope() { bFlag = false; }
		FCompilingScope(const FCompilingScope&) = delete;
		FCompilingScope& operator=(const FCompilingScope&) = delete;

	private:
		bool& bFlag;
	};
}

bool UBtDefinition::Compile(UBtNodeDefinition* Root)
{
	return CompileWithGlobals(Root, TArray<UBtNodeDefinition*>());
}

bool UBtDefinition::CompileWithGlobals(UBtNodeDefinition* Root, const TArray<UBtNodeDefinition*>& Globals)
{
	if (!IsInGameThread())
	{
		return false;
	}
	if (bCompiled || bCompiling)
	{
		// A nested compile leaves this text for after the outer compile: nothing empties it again.
		LastError = SealedOrReenteredError;
		return false;
	}
	const FCompilingScope CompilingScope(bCompiling);
	LastError.Reset();

	// Script code called by the walk may collect garbage: the inputs, and this definition, which
	// its creator may hold only on the stack, stay alive until the compile ends.
	const TStrongObjectPtr<UBtDefinition> SelfHold(this);
	const TStrongObjectPtr<UBtNodeDefinition> RootHold(Root);
	TArray<TStrongObjectPtr<UBtNodeDefinition>> GlobalHolds;
	GlobalHolds.Reserve(Globals.Num());
	for (UBtNodeDefinition* Global : Globals)
	{
		GlobalHolds.Emplace(Global);
	}

	if (Globals.Num() > MaxGlobals)
	{
		LastError = TooManyGlobalsError;
		return false;
	}

	FBtDefinitionCompiler Compiler(LastError);
	if (Compiler.CompileTree(Root, Root != nullptr ? Root->GetLabel().ToString() : FString(TEXT("Root"))) == -1)
	{
		return false;
	}
	TArray<int32> GlobalList;
	GlobalList.Reserve(Globals.Num());
	for (int32 GlobalPosition = 0; GlobalPosition < Globals.Num(); ++GlobalPosition)
	{
		const int32 GlobalIndex = Compiler.CompileTree(Globals[GlobalPosition], FString::Printf(TEXT("Globals/%d"), GlobalPosition));
		if (GlobalIndex == -1)
		{
			return false;
		}
		GlobalList.Add(GlobalIndex);
	}

	// Everything compiled: only now does anything outside the compiler change.
	Compiler.Seal();
	Occurrences = Compiler.TakeTable();
	GlobalOccurrences = std::move(GlobalList);
	Version = FGuid::NewGuid();
	bCompiled = true;
	return true;
}

const TArray<FBtNodeOccurrence>& UBtDefinition::GetOccurrences() const
{
	static const TArray<FBtNodeOccurrence> NoOccurrences;
	return IsInGameThread() ? Occurrences : NoOccurrences;
}

int32 UBtDefinition::GetOccurrenceCount() const
{
	return IsInGameThread() ? Occurrences.Num() : 0;
}

UBtNodeDefinition* UBtDefinition::GetOccurrenceDefinition(int32 Index) const
{
	return IsInGameThread() && Occurrences.IsValidIndex(Index) ? Occurrences[Index].Definition : nullptr;
}

FString UBtDefinition::GetOccurrencePath(int32 Index) const
{
	return IsInGameThread() && Occurrences.IsValidIndex(Index) ? Occurrences[Index].Path : FString();
}

TArray<int32> UBtDefinition::GetGlobalOccurrences() const
{
	return IsInGameThread() ? GlobalOccurrences : TArray<int32>();
}

FGuid UBtDefinition::GetVersion() const
{
	return IsInGameThread() ? Version : FGuid();
}

bool UBtDefinition::IsCompiled() const
{
	return IsInGameThread() && bCompiled;
}

FString UBtDefinition::GetLastError() const
{
	return IsInGameThread() ? LastError : FString();
}

void UBtDefinition::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	AddOccurrenceReferences(Collector, Occurrences);
}

void AddOccurrenceReferences(FReferenceCollector& Collector, TArray<FBtNodeOccurrence>& Occurrences)
{
	for (FBtNodeOccurrence& Occurrence : Occurrences)
	{
		Collector.AddReferencedObject(Occurrence.Definition);
		Collector.AddReferencedObject(Occurrence.NodeClass);
		Collector.AddReferencedObject(Occurrence.Schema);
		AddBindingReferences(Collector, Occurrence.Bindings);
	}
}
