// Parameter forwarding through subtree-call frames; resolution caches nothing (a traced one stages its hops), and every hop moves one call outwards towards a concrete provider.
#include "BtInstance.h"

#include "BtParameters.h"
#include "Providers/BtProvider.h"
#include "Text/BtTraceDetailText.h"

namespace
{
	/** Bindings a resolution follows at most; the next hop fails even when it would end in a concrete provider. */
	constexpr int32 MaxForwardingHops = 127;

	const TCHAR* const MissingProviderError = TEXT("Missing provider or forwarding depth exceeded");
	const TCHAR* const CapabilityMismatchError = TEXT(" -> Type or writable capability mismatch");
	const TCHAR* const MissingFrameError = TEXT("Missing or expired parameter frame");
	const TCHAR* const MissingBindingError = TEXT("Missing binding");

	/** Records the failure in the route and its text, when kept; always null, the answer of a failed resolution. */
	FORCENOINLINE const UBtProvider* FailForwarding(FBtTraceRoute* Route, FString* Text, const TCHAR* Message)
	{
		if (Route != nullptr)
		{
			Route->Failure = Message;
		}
		if (Text != nullptr)
		{
			*Text += Message;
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

const UBtProvider* UBtInstance::ForwardProvider(const UBtProvider* Provider, bool bWrite, FBtProviderContext& InOutContext, FBtTraceRoute* Route, FString* Text)
{
	// One loop per way of keeping the route, so a resolution pays only for the one it keeps.
	if (Route != nullptr)
	{
		return ForwardProviderKeeping<true, false>(Provider, bWrite, InOutContext, Route, nullptr);
	}
	if (Text != nullptr)
	{
		return ForwardProviderKeeping<false, true>(Provider, bWrite, InOutContext, nullptr, Text);
	}
	return ForwardProviderKeeping<false, false>(Provider, bWrite, InOutContext, nullptr, nullptr);
}

template <bool bKeepRoute, bool bKeepText>
const UBtProvider* UBtInstance::ForwardProviderKeeping(const UBtProvider* Provider, bool bWrite, FBtProviderContext& InOutContext, FBtTraceRoute* Route, FString* Text)
{
	// Every provider on the way must be of the family the node asked for, and writable for a write.
	const EBtValueType RequestedType = Provider != nullptr ? Provider->ValueType : EBtValueType::Invalid;
	const UBtProvider* Current = Provider;
	int32 Hops = 0;
	// A resolution's hops are staged together: nothing else can resolve until it returns.
	TArray<FBtTraceHop>* const Staged = bKeepRoute ? &TraceEvents.TypedDetails().Hops : nullptr;
	if constexpr (bKeepRoute)
	{
		Route->FirstHop = Staged->Num();
	}
	for (;;)
	{
		if (!IsValid(Current))
		{
			return FailForwarding(Route, Text, MissingProviderError);
		}
		if (Current->ValueType != RequestedType || (bWrite && !Current->bWritable))
		{
			return FailForwarding(Route, Text, CapabilityMismatchError);
		}
		const UBtParameters* const Schema = Current->Schema;
		if (Schema == nullptr)
		{
			// A concrete provider, evaluated in the scope reached so far.
			if constexpr (bKeepRoute)
			{
				Route->ProviderClass = Current->GetClass()->GetFName();
			}
			if constexpr (bKeepText)
			{
				Current->GetClass()->GetFName().AppendString(*Text);
			}
			return Current;
		}

		const int32 Frame = FindFrame(Schema, InOutContext.Scope);
		if (!IsValidOccurrence(Frame))
		{
			return FailForwarding(Route, Text, MissingFrameError);
		}
		// A callback that may do work needs the call to be running; pure checks and probes use its
		// static binding, so a node inside a subtree can be probed before the call is entered.
		const int64 Activation = GetLiveActivation(Frame);
		if (CurrentCall.bAllowsWrites && Activation == 0)
		{
			return FailForwarding(Route, Text, MissingFrameError);
		}

		const FBtNodeOccurrence& Call = UncheckedOccurrence(Frame);
		const FBtParameterBinding* const Binding = FindBinding(Call, Current);
		if (Binding == nullptr)
		{
			return FailForwarding(Route, Text, MissingBindingError);
		}
		if constexpr (bKeepRoute)
		{
			Staged->Add(FBtTraceHop{Activation, Frame, Current->ParameterName});
			++Route->NumHops;
		}
		if constexpr (bKeepText)
		{
			BtTraceDetailText::AppendHop(*Text, Call.Path, FBtTraceHop{Activation, Frame, Current->ParameterName});
		}

		// The bound value is evaluated where the call itself runs.
		InOutContext.Scope = Binding->CallerScope;
		Current = Binding->Value;
		if (++Hops > MaxForwardingHops)
		{
			return FailForwarding(Route, Text, MissingProviderError);
		}
	}
}
