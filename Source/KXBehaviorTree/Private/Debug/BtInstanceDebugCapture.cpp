// The instance's debug capture hooks; only they run when a capture point finds capture active, and none changes what the tree does.
#include "BtInstance.h"

// Each hook is called out of line from one capture point of the executor, behind a single
// IsDebugCapturing test. Nothing enables capture yet, so none of them is reached; they hold the
// place where the per-node records, the snapshot and the observers are filled.

void UBtInstance::BeginDebugTick()
{
}

void UBtInstance::EndDebugTick()
{
}

void UBtInstance::CaptureDebugSnapshot(double TickMilliseconds)
{
	(void)TickMilliseconds;
}

void UBtInstance::RecordDebugValue(int32 OccurrenceId, const FString& Name, const FString& Value, double Deadline, double Duration)
{
	(void)OccurrenceId;
	(void)Name;
	(void)Value;
	(void)Deadline;
	(void)Duration;
}

EBtResult UBtInstance::EvaluateCaptured(int32 OccurrenceId, bool bAllowWork)
{
	return EvaluateOccurrence(OccurrenceId, bAllowWork);
}

void UBtInstance::ResetDebugCapture()
{
}
