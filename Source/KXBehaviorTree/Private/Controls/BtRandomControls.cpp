// The random controls: one pick per activation from the instance's seeded stream, never of a child without weight or one that would not be admitted.

#include "Controls/BtBuiltinControls.h"

#include "Executor/BtOwnChildCall.h"
#include "BtNodeDefinition.h"
#include "Providers/BtValueProviders.h"
#include "BtInstanceState.h"

#include <algorithm>

namespace
{
	constexpr int32 NoChild = -1;

	/** Required of every child of a weighted control; interned once, as it is read at every entry. */
	const TBtRequiredInput<UBtFloatProvider>& WeightInput()
	{
		static const TBtRequiredInput<UBtFloatProvider> Input{FName(TEXT("Weight")), TEXT("Each weighted choice requires a Float Weight input.")};
		return Input;
	}
}

UBtControl_Random::UBtControl_Random()
{
	MinChildren = 1;
	MaxChildren = 64;
}

UBtControl_WeightedRandom::UBtControl_WeightedRandom()
{
	bWeighted = true;
}

bool UBtControl_Random::ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const
{
	if (!Super::ValidateDeclaration_Implementation(Declaration, Error))
	{
		return false;
	}
	if (!bWeighted)
	{
		return true;
	}
	for (const UBtNodeDefinition* Child : Declaration->GetChildren())
	{
		if (!WeightInput().Require(Child, Error))
		{
			return false;
		}
	}
	return true;
}

EBtResult UBtControl_Random::Enter_Implementation()
{
	ChosenChild = NoChild;
	Weights.Reset();
	const int32 ChildCount = GetChildCount();
	bool bSampled = true;
	for (int32 Child = 0; Child < ChildCount; ++Child)
	{
		double Weight = 1.0;
		if (bWeighted)
		{
			// Read in the child's scope, so that a parameter bound at the child resolves there. The
			// compiler admits no weighted child without a Float weight; a missing one fails like a
			// read, and a failed read leaves 0.
			bSampled &= ReadChildInput(Child, WeightInput(), Weight);
		}
		// A negative weight counts as none.
		Weights.Add(std::max(Weight, 0.0));
	}
	return bSampled ? EBtResult::Running : EBtResult::Failure;
}

EBtResult UBtControl_Random::EvaluateChildren_Implementation(bool bAllowWork)
{
	FBtOwnChildCalls Children(*this);
	if (ChosenChild != NoChild)
	{
		return Children.Evaluate(ChosenChild, bAllowWork);
	}
	// Picking draws from the stream, which only an evaluation with work may do.
	if (!bAllowWork)
	{
		return EBtResult::Running;
	}
	// Each attempt excludes its candidate, so one attempt per child tries them all.
	for (int32 Attempt = 0; Attempt < Weights.Num(); ++Attempt)
	{
		const double MaxWeight = *std::max_element(Weights.begin(), Weights.end());
		if (MaxWeight <= 0.0)
		{
			return EBtResult::Failure;
		}
		// Normalised so that the largest weight counts 1.
		double Total = 0.0;
		for (const double Weight : Weights)
		{
			Total += Weight / MaxWeight;
		}
		const double Target = DrawRandom() * Total;
		const int32 Candidate = FindCandidate(Target, MaxWeight);
		const bool bAdmissible = Children.Probe(Candidate);
		TraceChoice(Target, Total, Candidate, bAdmissible);
		Weights[Candidate] = 0.0;
		if (bAdmissible)
		{
			ChosenChild = Candidate;
			return Children.Evaluate(Candidate, true);
		}
	}
	return EBtResult::Failure;
}

int32 UBtControl_Random::FindCandidate(double Target, double MaxWeight) const
{
	// Each share is closed at the bottom and open at the top: a target on a boundary belongs to
	// the later child.
	double Cumulative = 0.0;
	int32 LastWeighted = NoChild;
	for (int32 Child = 0; Child < Weights.Num(); ++Child)
	{
		if (Weights[Child] <= 0.0)
		{
			continue;
		}
		Cumulative += Weights[Child] / MaxWeight;
		LastWeighted = Child;
		if (Target < Cumulative)
		{
			return Child;
		}
	}
	// Reached only when rounding leaves the total a little above the last boundary.
	return LastWeighted;
}

void UBtControl_Random::TraceChoice(double Target, double Total, int32 Candidate, bool bAdmissible) const
{
	// The numbers are kept; "draw=%.9g total=%.9g weight=%.9g child=%d:%s" is made when the trace is read.
	const UBtNodeDefinition* const Declaration = GetChildDeclaration(Candidate);
	const FBtTraceChoice Choice{Target, Total, Weights[Candidate], Candidate, Declaration != nullptr ? Declaration->GetLabel() : FName(), Declaration != nullptr};
	TraceDecision(EBtTraceKind::RandomChoice, Choice, bAdmissible ? EBtResult::Success : EBtResult::Failure);
}
