// The shadow model's bookkeeping of activations, answers and batches.

#include "SoakModel.h"

// Keeps one record for each activation, in a map keyed by the four words of the instance
// identifier, the occurrence and the activation number. Callback starts and ends, accepted answers
// and batches update it. BatchesTaken links the last two: an answer is stamped with the current
// count and IsPending compares the stamp, so taking a batch ends the pending state of earlier
// answers without visiting their records. Only Enter and accepted answers create records; other
// callbacks for an unknown token change no record.
const char* SoakCallbackName(ESoakCallback Kind)
{
	switch (Kind)
	{
	case ESoakCallback::CanEnter: return "CanEnter";
	case ESoakCallback::CanContinue: return "CanContinue";
	case ESoakCallback::Guard: return "Guard";
	case ESoakCallback::Enter: return "Enter";
	case ESoakCallback::Tick: return "Tick";
	case ESoakCallback::CheckStatus: return "CheckStatus";
	case ESoakCallback::EvaluateChildren: return "EvaluateChildren";
	case ESoakCallback::OnEvent: return "OnEvent";
	case ESoakCallback::Cancel: return "Cancel";
	case ESoakCallback::Exit: return "Exit";
	}
	return "?";
}

bool IsWorkCallback(ESoakCallback Kind)
{
	return Kind != ESoakCallback::Cancel && Kind != ESoakCallback::Exit;
}

bool SpendsOwnWork(ESoakCallback Kind)
{
	return IsWorkCallback(Kind) && Kind != ESoakCallback::EvaluateChildren;
}

FSoakActivationKey SoakKeyOf(const FBtActivationToken& Token)
{
	return {Token.Instance.A, Token.Instance.B, Token.Instance.C, Token.Instance.D, Token.Occurrence, Token.Activation};
}

FSoakActivation* FSoakModel::Find(const FBtActivationToken& Token)
{
	const auto Found = Activations.find(SoakKeyOf(Token));
	return Found != Activations.end() ? &Found->second : nullptr;
}

void FSoakModel::ApplyCallbackStart(const FSoakCallbackEvent& Event)
{
	// Counted before the lookup, because checks such as CanEnter spend work while their activation
	// may have no record yet.
	if (SpendsOwnWork(Event.Kind))
	{
		++TickSpending;
	}
	if (Event.Kind == ESoakCallback::Enter)
	{
		Activations[SoakKeyOf(Event.Token)].bEntered = true;
		return;
	}
	FSoakActivation* Activation = Find(Event.Token);
	if (Activation == nullptr)
	{
		return;
	}
	if (Event.Kind == ESoakCallback::Cancel)
	{
		Activation->bCancelDelivered = true;
		// A completion still queued for a cancelled activation will be refused.
		if (Activation->bAnswerQueued && !Activation->bQueuedIsAcknowledgement)
		{
			Activation->bQueuedWithdrawn = true;
		}
	}
	if (Event.Kind == ESoakCallback::Exit)
	{
		++Activation->Exits;
	}
}

void FSoakModel::ApplyCallbackEnd(const FSoakCallbackEvent& Event, EBtResult Result, bool bAnswer)
{
	FSoakActivation* Activation = Find(Event.Token);
	if (Activation == nullptr)
	{
		return;
	}
	switch (Event.Kind)
	{
	case ESoakCallback::Enter:
	case ESoakCallback::Tick:
	case ESoakCallback::CheckStatus:
	case ESoakCallback::EvaluateChildren:
		// Accumulates, so a later Running cannot clear a terminal result already returned.
		Activation->bTerminalReturned |= Result != EBtResult::Running;
		break;
	case ESoakCallback::Cancel:
		Activation->bNeedsAcknowledgement = !bAnswer;
		break;
	default:
		break;
	}
}

void FSoakModel::ApplyAnswer(const FSoakAnswerEvent& Event)
{
	if (!Event.bAccepted)
	{
		return;
	}
	FSoakActivation& Activation = Activations[SoakKeyOf(Event.Token)];
	Activation.bAnswerQueued = true;
	Activation.bQueuedIsAcknowledgement = Event.bAcknowledge;
	// With BatchesTaken at 5 the stamp is 5 and the answer is pending; TakeBatch makes the count 6
	// and the answer is pending no longer, though bAnswerQueued stays set.
	Activation.QueuedAtBatch = BatchesTaken;
	Activation.bQueuedWithdrawn = false;
	if (Event.bAcknowledge)
	{
		Activation.bAcknowledgementAccepted = true;
		Activation.AcknowledgedAtBatch = BatchesTaken;
	}
}

void FSoakModel::TakeBatch()
{
	++BatchesTaken;
	EventsQueued = 0;
	// Ended activations are forgotten once there are many: every check treats an unknown
	// activation as one that cannot take callbacks or answers any more.
	if (Activations.size() > 256)
	{
		// Live activations stay whatever their number, so the map can remain above 256 after this.
		std::erase_if(Activations, [this](const auto& Entry) { return (Entry.second.Exits > 0 || Entry.second.bLost) && !IsPending(Entry.second); });
	}
}

void FSoakModel::DropQueue()
{
	// Stamps may stay as they are: IsPending tests bAnswerQueued first, and the next accepted
	// answer rewrites them.
	for (auto& [Key, Activation] : Activations)
	{
		Activation.bAnswerQueued = false;
	}
	EventsQueued = 0;
}

void FSoakModel::Rebind(const FGuid& NewId)
{
	if (InstanceId.IsValid())
	{
		FormerInstanceIds.push_back(InstanceId);
	}
	InstanceId = NewId;
	// Activations of earlier initializations have all ended: a reset needs an idle instance.
	Activations.clear();
	DropQueue();
}

void FSoakModel::LoseOccurrence(int32 Occurrence)
{
	for (auto& [Key, Activation] : Activations)
	{
		// Element 4 of the key is the occurrence, as SoakKeyOf orders it. Activations that already
		// exited ended normally and are not marked lost.
		if (std::get<4>(Key) == Occurrence && Activation.Exits == 0)
		{
			Activation.bLost = true;
		}
	}
}
