// Parameter forwarding through subtree-call frames; resolution caches nothing (a traced one stages its hops), and every hop moves one call outwards towards a concrete provider.
#include "BtInstance.h"

#include "BtParameters.h"
#include "Providers/BtProvider.h"

namespace
{
	/** Bindings a resolution follows at most; the next hop fails even when it would end in a concrete provider. */
	constexpr int32 MaxForwardingHops = 127;

	const TCHAR* const MissingProviderError = TEXT("Missing provider or forwarding depth exceeded");
	const TCHAR* const CapabilityMismatchError = TEXT(" -> Type or writable capability mismatch");
	const TCHAR* const MissingFrameError = TEXT("Missing or expired parameter frame");
	const TCHAR* const MissingBindingError = TEXT("Missing binding");

	/** Records the failure in the route, when one is kept; always null, the answer of a failed resolution. */
	FORCENOINLINE const UBtProvider* FailForwarding(FBtTraceRoute* Route, const TCHAR* Message)
	{
		if (Route != nullptr)
		{
			Route->Failure = Message;
		}
		return nullptr;
	}

	/** The call's binding of the parameter; null when the call binds it to nothing. */
	inline const FBtParameterBinding* FindBinding(const FBtNodeOccurrence& Call, const UBtProvider* Parameter)
	{
		for (const FBtParameterBinding& Candidate : Call.Bindings)
		{
			if (Candidate.Parameter == Parameter)
			{
				return &Candidate;
			}
		}
		return nullptr;
	}
}

// Inline: every hop of a forwarded resolution runs both searches.

inline int32 UBtInstance::FindFrame(const UBtParameters* Schema, int32 Scope) const
{
	int32 Frame = Scope;
	while (IsValidOccurrence(Frame) && UncheckedOccurrence(Frame).Schema != Schema)
	{
		Frame = UncheckedOccurrence(Frame).Scope;
	}
	return Frame;
}

const UBtProvider* UBtInstance::ForwardProvider(const UBtProvider* Provider, bool bWrite, FBtProviderContext& InOutContext, FBtTraceRoute* Route)
{
	// Every provider on the way must be of the family the node asked for, and writable for a write.
	const EBtValueType RequestedType = Provider != nullptr ? Provider->ValueType : EBtValueType::Invalid;
	const UBtProvider* Current = Provider;
	int32 Hops = 0;
	// A resolution's hops are staged together: nothing else can resolve until it returns.
	TArray<FBtTraceHop>* const Staged = Route != nullptr ? &TraceEvents.TypedDetails().Hops : nullptr;
	if (Route != nullptr)
	{
		Route->FirstHop = Staged->Num();
	}
	for (;;)
	{
		if (!IsValid(Current))
		{
			return FailForwarding(Route, MissingProviderError);
		}
		if (Current->ValueType != RequestedType || (bWrite && !Current->bWritable))
		{
			return FailForwarding(Route, CapabilityMismatchError);
		}
		const UBtParameters* const Schema = Current->Schema;
		if (Schema == nullptr)
		{
			// A concrete provider, evaluated in the scope reached so far.
			if (Route != nullptr)
			{
				Route->ProviderClass = Current->GetClass()->GetFName();
			}
			return Current;
		}

		const int32 Frame = FindFrame(Schema, InOutContext.Scope);
		if (!IsValidOccurrence(Frame))
		{
			return FailForwarding(Route, MissingFrameError);
		}
		// A callback that may do work needs the call to be running; pure checks and probes use its
		// static binding, so a node inside a subtree can be probed before the call is entered.
		const int64 Activation = GetLiveActivation(Frame);
		if (CurrentCall.bAllowsWrites && Activation == 0)
		{
			return FailForwarding(Route, MissingFrameError);
		}

		const FBtNodeOccurrence& Call = UncheckedOccurrence(Frame);
		const FBtParameterBinding* const Binding = FindBinding(Call, Current);
		if (Binding == nullptr)
		{
			return FailForwarding(Route, MissingBindingError);
		}
		if (Route != nullptr)
		{
			Staged->Add(FBtTraceHop{Activation, Frame, Current->ParameterName});
			++Route->NumHops;
		}

		// The bound value is evaluated where the call itself runs.
		InOutContext.Scope = Binding->CallerScope;
		Current = Binding->Value;
		if (++Hops > MaxForwardingHops)
		{
			return FailForwarding(Route, MissingProviderError);
		}
	}
}
