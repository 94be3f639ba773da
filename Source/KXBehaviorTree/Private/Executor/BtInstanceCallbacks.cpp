// Completions, acknowledgements and events from outside the current evaluation; queueing never runs node code, and the queue is applied at a fixed point of the next Tick.
#include "BtInstance.h"

#include "Executor/BtProviderCallScope.h"
#include "BtRuntimeNode.h"
#include "Text/BtScratchText.h"

namespace
{
	/**
	 * A refused answer frees its activation for another one only while the pending mark is its
	 * own: a cancellation may have dropped the mark of a queued completion, and the Cancel that
	 * followed may have queued an acknowledgement, which still waits.
	 */
	void ReleasePendingAnswer(FBtOccurrenceRuntime& Record, const FBtQueuedCallback& Refused)
	{
		if (Record.bQueuedAcknowledgement == Refused.bAcknowledge)
		{
			Record.bCallbackQueued = false;
		}
	}

	const TCHAR* const QueueExceededError = TEXT("Callback queue exceeded 4096 entries.");
}

void FBtCallbackQueue::AddAnswer(const FBtActivationToken& Token, EBtResult Result, bool bAcknowledge)
{
	FBtQueuedCallback& Entry = Callbacks.AddDefaulted_GetRef();
	Entry.Token = Token;
	Entry.Result = Result;
	Entry.bAcknowledge = bAcknowledge;
}

void FBtCallbackQueue::AddEvent(const FBtEvent& Event)
{
	FBtQueuedCallback& Entry = Callbacks.AddDefaulted_GetRef();
	Entry.bEvent = true;
	Entry.Event = Event;
	++QueuedEventCount;
}

void FBtCallbackQueue::Reset()
{
	Callbacks.Reset();
	EventBatch.Reset();
	QueuedEventCount = 0;
}

bool UBtInstance::Complete(const FBtActivationToken& Token, EBtResult Result)
{
	return IsInGameThread() && QueueCallback(Token, Result, false);
}

bool UBtInstance::AcknowledgeCancellation(const FBtActivationToken& Token)
{
	return IsInGameThread() && QueueCallback(Token, EBtResult::Running, true);
}

bool UBtInstance::SendEvent(const FBtEvent& Event)
{
	if (!IsInGameThread())
	{
		return false;
	}
	if (KX_UNLIKELY(HasDebugWork()))
	{
		FollowDebugCapture();
	}
	// Inside Tick only a writing callback may send, and not from inside a provider read: pure
	// checks and probes must stay free of side effects.
	const bool bSenderMayWrite = !bUpdating || (CurrentCall.bAllowsWrites && ProviderReadDepth == 0);
	const bool bAccepted = State == EBtInstanceState::Running && Event.Tag.IsValid() && Queue.HasRoomForEvent() && bSenderMayWrite;

	const FBtScratchText TagText;
	Event.Tag.GetTagName().ToString(*TagText);
	if (!bAccepted)
	{
		Trace(CurrentCall.Occurrence, EBtTraceKind::EventRejected, EBtResult::Failure, EBtExitReason::Failed, TagText->GetView());
		return false;
	}
	Queue.AddEvent(Event);
	Trace(CurrentCall.Occurrence, EBtTraceKind::EventQueued, EBtResult::Running, EBtExitReason::Succeeded, TagText->GetView());
	return true;
}

bool UBtInstance::Matches(const FBtActivationToken& Token) const
{
	if (Token.Instance != InstanceId || Token.Activation == 0 || !IsValidOccurrence(Token.Occurrence))
	{
		return false;
	}
	const FBtOccurrenceRuntime& Record = UncheckedRecord(Token.Occurrence);
	return Record.Activation == Token.Activation && IsActivePhase(Record.Phase);
}

bool UBtInstance::QueueCallback(const FBtActivationToken& Token, EBtResult Result, bool bAcknowledge)
{
	if (!IsInGameThread())
	{
		return false;
	}
	if (KX_UNLIKELY(HasDebugWork()))
	{
		FollowDebugCapture();
	}
	bool bAcceptable = Matches(Token);
	if (bAcceptable)
	{
		const FBtOccurrenceRuntime& Record = UncheckedRecord(Token.Occurrence);
		const bool bFitsPhase = bAcknowledge ? Record.Phase == EBtPhase::Stopping && Record.bCancelDelivered
											 : Record.Phase == EBtPhase::Running && Result != EBtResult::Running;
		// One pending answer per activation, and none once its work is released.
		bAcceptable = bFitsPhase && !Record.bCallbackQueued && !Record.bCancelReleased;
	}
	if (!bAcceptable)
	{
		Trace(Token.Occurrence, EBtTraceKind::RejectedCallback, EBtResult::Running, EBtExitReason::Succeeded);
		return false;
	}
	if (Queue.IsFull())
	{
		Fault(Token.Occurrence, QueueExceededError);
		return false;
	}
	FBtOccurrenceRuntime& Record = UncheckedRecord(Token.Occurrence);
	Record.bCallbackQueued = true;
	Record.bQueuedAcknowledgement = bAcknowledge;
	Queue.AddAnswer(Token, Result, bAcknowledge);
	return true;
}

void UBtInstance::DeliverBatchEntries()
{
	// Callbacks sent while the batch is delivered go to the queue, never into this batch.
	for (int32 EntryIndex = 0; EntryIndex < Queue.EventBatch.Num(); ++EntryIndex)
	{
		const FBtQueuedCallback& Entry = Queue.EventBatch[EntryIndex];
		if (!Entry.bEvent)
		{
			DeliverAnswer(Entry);
		}
		// Once the tree stops, the remaining events of the batch are dropped without a trace.
		else if (State == EBtInstanceState::Running)
		{
			DeliverEvent(Entry.Event);
			ApplyPendingStop();
		}
	}

	Queue.EventBatch.Reset();
}

void UBtInstance::DeliverAnswer(const FBtQueuedCallback& Entry)
{
	const int32 OccurrenceId = Entry.Token.Occurrence;
	if (!Matches(Entry.Token))
	{
		Trace(OccurrenceId, EBtTraceKind::RejectedCallback, EBtResult::Running, EBtExitReason::Succeeded);
		return;
	}
	FBtOccurrenceRuntime& Record = UncheckedRecord(OccurrenceId);
	if (Entry.bAcknowledge)
	{
		if (Record.Phase == EBtPhase::Stopping && Record.bCancelDelivered)
		{
			// The exit itself happens at the next pump.
			Record.bCancelReleased = true;
			Record.bCallbackQueued = false;
			Trace(OccurrenceId, EBtTraceKind::Acknowledged, EBtResult::Running, EBtExitReason::Succeeded);
		}
		else
		{
			ReleasePendingAnswer(Record, Entry);
			Trace(OccurrenceId, EBtTraceKind::RejectedCallback, EBtResult::Running, EBtExitReason::Succeeded);
		}
	}
	else if (Record.Phase == EBtPhase::Running)
	{
		Record.bCallbackQueued = false;
		Trace(OccurrenceId, EBtTraceKind::Completion, Entry.Result, EBtExitReason::Succeeded);
		Finish(OccurrenceId, Entry.Result);
	}
	else
	{
		// The activation finished on its own meanwhile. Its answer is delivered, though refused,
		// so it no longer blocks the acknowledgement a later cancellation of it will need.
		ReleasePendingAnswer(Record, Entry);
		Trace(OccurrenceId, EBtTraceKind::RejectedCallback, EBtResult::Running, EBtExitReason::Succeeded);
	}
}

void UBtInstance::DeliverEvent(const FBtEvent& Event)
{
	// Held for the whole broadcast: a receiver's OnEvent may build texts of its own meanwhile.
	const FBtScratchText TagText;
	Event.Tag.GetTagName().ToString(*TagText);
	// Index order is the compiled pre-order, so parents hear an event before their children.
	const int32 OccurrenceCount = Runtime.Num();
	for (int32 OccurrenceId = 0; OccurrenceId < OccurrenceCount && State == EBtInstanceState::Running; ++OccurrenceId)
	{
		if (UncheckedRecord(OccurrenceId).Phase != EBtPhase::Running)
		{
			continue;
		}
		if (!SpendWork(OccurrenceId))
		{
			return;
		}
		Trace(OccurrenceId, EBtTraceKind::EventDelivered, EBtResult::Running, EBtExitReason::Succeeded, TagText->GetView());
		// Every receiver gets the same copy; none can consume it or stop the broadcast.
		FBtProviderCallScope Call(*this, OccurrenceId, true, EBtTraceKind::EventDelivered);
		UncheckedNode(OccurrenceId)->OnEvent(Event);
	}
}
