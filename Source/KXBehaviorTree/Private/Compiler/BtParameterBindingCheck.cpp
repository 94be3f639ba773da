// The call-binding and provider-use checks of the compiler; they read the table built so far and change nothing.
#include "Compiler/BtParameterBindingCheck.h"

#include "BtNodeDefinition.h"
#include "BtParameters.h"
#include "Providers/BtProvider.h"

namespace
{
	const TCHAR* const MissingProviderError = TEXT("Missing provider or required writable capability.");
	const TCHAR* const OutsideCallerScopeError = TEXT("Parameter is outside its caller scope: ");
	const TCHAR* const MissingBindingError = TEXT("Missing or wrong-type parameter binding.");
	const TCHAR* const ForwardingTooLongError = TEXT("Parameter forwarding exceeds 128 scopes.");
	const TCHAR* const ForeignBindingError = TEXT("Duplicate or foreign-schema parameter binding.");
	const TCHAR* const MissingArgumentError = TEXT(": missing or wrong-type binding/default.");

	/** The nearest call at or outside Scope that calls Schema, or -1. */
	int32 FindSupplyingCall(const TArray<FBtNodeOccurrence>& Table, const UBtParameters* Schema, int32 Scope)
	{
		// Calls of other schemas in between are passed over: a body may use the parameters of any enclosing call.
		while (Scope != -1 && Table[Scope].Schema != Schema)
		{
			Scope = Table[Scope].Scope;
		}
		return Scope;
	}
}

bool BtParameterBindingCheck::ValidateProviderUse(const TArray<FBtNodeOccurrence>& Table, const UBtProvider* Provider, int32 Scope, bool bRequireWritable, FString& OutError)
{
	int32 Hops = 0;
	for (;;)
	{
		// Writability is required of every provider on the chain, down to the final value source.
		if (!IsValid(Provider) || Provider->GetValueType() == EBtValueType::Invalid || (bRequireWritable && !Provider->IsWritable()))
		{
			OutError = MissingProviderError;
			return false;
		}
		if (!Provider->IsParameter())
		{
			return true;
		}
		const int32 Call = FindSupplyingCall(Table, Provider->GetSchema(), Scope);
		if (Call == -1)
		{
			OutError = OutsideCallerScopeError + Provider->GetParameterName().ToString();
			return false;
		}
		const FBtParameterBinding* Binding = Table[Call].Bindings.FindByPredicate(
			[Provider](const FBtParameterBinding& Candidate) { return Candidate.Parameter == Provider; });
		if (Binding == nullptr || Binding->Value == nullptr || Binding->Value->GetValueType() != Provider->GetValueType())
		{
			OutError = MissingBindingError;
			return false;
		}
		// The argument is evaluated where the call itself runs: one call further out.
		Provider = Binding->Value;
		Scope = Binding->CallerScope;
		if (++Hops > MaxForwardingHops)
		{
			OutError = ForwardingTooLongError;
			return false;
		}
	}
}

bool FBtCallBindingResolver::Resolve(const TArray<FBtNodeOccurrence>& Table, const UBtNodeDefinition& Call, const UBtParameters& Schema, int32 CallerScope,
	TArray<FBtParameterBinding>& OutBindings, FString& OutError)
{
	const TArray<FBtParameterBinding>& Entries = Schema.GetEntries();
	SchemaParameters.Reset();
	BoundArguments.Reset();
	OutBindings.Reset();
	for (const FBtParameterBinding& Entry : Entries)
	{
		SchemaParameters.Add(Entry.Parameter);
	}

	for (const FBtParameterBinding& Binding : Call.GetBindings())
	{
		if (!SchemaParameters.Contains(Binding.Parameter) || BoundArguments.Contains(Binding.Parameter))
		{
			OutError = ForeignBindingError;
			return false;
		}
		BoundArguments.Add(Binding.Parameter, Binding.Value);
	}

	OutBindings.Reserve(Entries.Num());
	for (const FBtParameterBinding& Entry : Entries)
	{
		// A binding with a null value still counts as the argument; only an absent binding falls back to the default.
		UBtProvider* const* Bound = BoundArguments.Find(Entry.Parameter);
		UBtProvider* Argument = Bound != nullptr ? *Bound : Entry.Value;
		if (Argument == nullptr || Argument->GetValueType() != Entry.Parameter->GetValueType())
		{
			OutError = Entry.Parameter->GetParameterName().ToString() + MissingArgumentError;
			return false;
		}
		FString UseError;
		if (!BtParameterBindingCheck::ValidateProviderUse(Table, Argument, CallerScope, Entry.Parameter->IsWritable(), UseError))
		{
			OutError = Entry.Parameter->GetParameterName().ToString() + TEXT(": ") + UseError;
			return false;
		}
		OutBindings.Add(FBtParameterBinding{Entry.Parameter, Argument, CallerScope});
	}
	return true;
}
