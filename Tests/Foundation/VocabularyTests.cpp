/*
 * Pins the sizes, numeric values, printed names and default field values of the shared behaviour
 * tree types, so that a reordered enumerator or a changed initializer fails here.
 */
#include "BtTypes.h"

#include <gtest/gtest.h>

TEST(Vocabulary, EnumerationsKeepTheirOneByteValues)
{
	// Checked while compiling, so a wider underlying type stops the build instead of failing a
	// run.
	static_assert(sizeof(EBtResult) == 1 && sizeof(EBtPhase) == 1 && sizeof(EBtExitReason) == 1);
	static_assert(sizeof(EBtInstanceState) == 1 && sizeof(EBtNodeKind) == 1 && sizeof(EBtValueType) == 1 && sizeof(EBtTraceKind) == 1);
	// The numbers are written out on purpose: inserting an enumerator earlier in a list shifts the
	// later ones and breaks these checks.
	EXPECT_EQ(uint8(EBtResult::Failure), 2);
	EXPECT_EQ(uint8(EBtExitReason::Faulted), 6);
	EXPECT_EQ(uint8(EBtInstanceState::Faulted), 4);
	EXPECT_EQ(uint8(EBtNodeKind::Subtree), 5);
	EXPECT_EQ(uint8(EBtNodeKind::Control), 20);
	EXPECT_EQ(uint8(EBtValueType::Tags), 11);
	EXPECT_EQ(uint8(EBtTraceKind::ControlEvaluate), 25);
}

TEST(Vocabulary, EnumerationsPrintWithTheirTypeName)
{
	EXPECT_EQ(UEnum::GetValueAsString(EBtTraceKind::Enter), FString(TEXT("EBtTraceKind::Enter")));
	EXPECT_EQ(UEnum::GetValueAsString(EBtTraceKind::ControlEvaluate), FString(TEXT("EBtTraceKind::ControlEvaluate")));
	EXPECT_EQ(UEnum::GetValueAsString(EBtNodeKind::WeightedRandom), FString(TEXT("EBtNodeKind::WeightedRandom")));
	EXPECT_EQ(UEnum::GetValueAsString(EBtExitReason::OwnerInvalidated), FString(TEXT("EBtExitReason::OwnerInvalidated")));
	EXPECT_EQ(UEnum::GetValueAsString(EBtValueType::Duration), FString(TEXT("EBtValueType::Duration")));
	// A value without an enumerator prints its number after the type name, so 9 gives
	// EBtResult::9.
	EXPECT_EQ(UEnum::GetValueAsString(static_cast<EBtResult>(9)), FString(TEXT("EBtResult::9")));
}

TEST(Vocabulary, ValueTypesStartWithTheirDefaults)
{
	const FBtActivationToken Token;
	EXPECT_FALSE(Token.Instance.IsValid());
	// An unset occurrence is -1 while an unset activation is 0, so the two fields cannot share one
	// test for being unset.
	EXPECT_EQ(Token.Occurrence, -1);
	EXPECT_EQ(Token.Activation, 0);

	const FBtTraceEvent Trace;
	EXPECT_EQ(Trace.Token, FBtActivationToken());
	EXPECT_EQ(Trace.TickNumber, 0);
	EXPECT_EQ(Trace.GameTime, 0.0);
	EXPECT_EQ(Trace.Kind, EBtTraceKind::Enter);
	EXPECT_EQ(Trace.Result, EBtResult::Running);
	EXPECT_EQ(Trace.Reason, EBtExitReason::Succeeded);
	EXPECT_TRUE(Trace.Detail.IsEmpty());

	const FBtQueuedCallback Callback;
	EXPECT_FALSE(Callback.bEvent);
	EXPECT_FALSE(Callback.bAcknowledge);
	EXPECT_EQ(Callback.Result, EBtResult::Running);
	EXPECT_EQ(Callback.Token, FBtActivationToken());
	EXPECT_FALSE(Callback.Event.Tag.IsValid());
	EXPECT_FALSE(Callback.Event.Payload.IsValid());

	EXPECT_EQ(FBtDuration().Seconds, 0.0);
}
