// The instance's resource table and seeded random stream; a name is held by at most one activation, from its claim in Enter until that activation has exited.
#include "BtInstance.h"

#include "Text/BtScratchText.h"

#include <bit>

namespace
{
	/** The stream's linear congruential step: Seed * Multiplier + Increment, wrapping at 32 bits. */
	constexpr uint32 StreamMultiplier = 196314165u;
	constexpr uint32 StreamIncrement = 907633515u;
	/** The bits of 1.0f: with 23 random mantissa bits below them the number lies in [1, 2). */
	constexpr uint32 OneBits = 0x3F800000u;
	/** The mantissa takes the seed's top 23 bits. */
	constexpr int32 MantissaShift = 9;

	const FStringView OwnedByText = u" owned by ";

	const TCHAR* const ClaimOutsideEnterError = TEXT("A resource claim is only allowed once, during Enter.");
}

bool UBtInstance::ClaimResource(int32 OccurrenceId, FName Resource)
{
	if (!SpendWork(OccurrenceId))
	{
		return false;
	}
	// The caller's callback rule matched the running call to this occurrence, so the index is valid.
	FBtOccurrenceRuntime& Record = UncheckedRecord(OccurrenceId);
	const bool bInEnter = CurrentCall.Kind == EBtTraceKind::Enter && CurrentCall.bAllowsWrites;
	if (KX_UNLIKELY(!bInEnter || Record.Phase != EBtPhase::Running || !Record.Resource.IsNone()))
	{
		Fault(OccurrenceId, ClaimOutsideEnterError);
		return false;
	}
	if (Resource.IsNone())
	{
		return false;
	}

	if (const FBtActivationToken* const Holder = Resources.Claim(Resource, FBtActivationToken{InstanceId, OccurrenceId, Record.Activation}))
	{
		// The record stays unclaimed, so a retry in the same Enter conflicts again while the holder remains.
		const FBtScratchText Detail;
		Resource.AppendString(*Detail);
		Detail->Append(OwnedByText);
		Detail->Append(GetOccurrencePath(Holder->Occurrence));
		Trace(OccurrenceId, EBtTraceKind::ResourceConflict, EBtResult::Failure, EBtExitReason::Succeeded, Detail->GetView());
		return false;
	}
	Record.Resource = Resource;
	TraceTyped(OccurrenceId, EBtTraceKind::ResourceClaim, EBtResult::Success, Resource);
	return true;
}

void UBtInstance::ReleaseResource(int32 OccurrenceId)
{
	// Called from the exit of an occurrence that cleanup has already checked, while some name is held.
	const FBtOccurrenceRuntime& Record = UncheckedRecord(OccurrenceId);
	if (Record.Resource.IsNone() || !Resources.Release(Record.Resource, OccurrenceId, Record.Activation))
	{
		return;
	}
	TraceTyped(OccurrenceId, EBtTraceKind::ResourceRelease, EBtResult::Success, Record.Resource, Record.ExitReason);
}

const FBtActivationToken* FBtResourceTable::Claim(FName Resource, const FBtActivationToken& Claimant)
{
	if (const FBtActivationToken* const Holder = ResourceOwners.Find(Resource))
	{
		return Holder;
	}
	ResourceOwners.Add(Resource, Claimant);
	return nullptr;
}

bool FBtResourceTable::Release(FName Resource, int32 OccurrenceId, int64 Activation)
{
	// Only the activation that claimed the name releases it.
	const FBtActivationToken* const Holder = ResourceOwners.Find(Resource);
	if (Holder == nullptr || Holder->Occurrence != OccurrenceId || Holder->Activation != Activation)
	{
		return false;
	}
	ResourceOwners.Remove(Resource);
	return true;
}

double FBtRandomStream::Draw()
{
	const uint32 Seed = static_cast<uint32>(CurrentSeed) * StreamMultiplier + StreamIncrement;
	CurrentSeed = static_cast<int32>(Seed);
	// Subtracting in single precision keeps exactly the 23 drawn bits.
	const float Fraction = std::bit_cast<float>((Seed >> MantissaShift) | OneBits) - 1.0f;
	return static_cast<double>(Fraction);
}
