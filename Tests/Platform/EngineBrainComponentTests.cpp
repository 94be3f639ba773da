/*
 * Checks that a brain component tracks its resource lock per priority, so the resource stays
 * locked until the last holding priority is cleared or all are released by force.
 */
#include "BrainComponent.h"
#include "EngineTestWorld.h"

using FEngineBrainComponent = FEngineTestWorld;

TEST_F(FEngineBrainComponent, TheResourceLockIsHeldWhileAnyPriorityHoldsIt)
{
	UBrainComponent* Brain = World->SpawnActor<AActor>()->AddComponent<UBrainComponent>();
	EXPECT_FALSE(Brain->IsResourceLocked());

	Brain->LockResource(EAIRequestPriority::Logic);
	Brain->LockResource(EAIRequestPriority::Ultimate);
	Brain->ClearResourceLock(EAIRequestPriority::Logic);
	EXPECT_TRUE(Brain->IsResourceLocked()) << "clearing one priority leaves the other's lock";
	EXPECT_TRUE(Brain->IsResourceLockedBy(EAIRequestPriority::Ultimate));
	EXPECT_FALSE(Brain->IsResourceLockedBy(EAIRequestPriority::Logic));

	Brain->ClearResourceLock(EAIRequestPriority::Ultimate);
	EXPECT_FALSE(Brain->IsResourceLocked());

	Brain->LockResource(EAIRequestPriority::SoftScript);
	Brain->LockResource(EAIRequestPriority::HardScript);
	// Releases both locks at once without naming their priorities.
	Brain->ForceUnlockResource();
	EXPECT_FALSE(Brain->IsResourceLocked());

	// MAX lies past the usable priorities, so locking with it must leave the state unchanged.
	Brain->LockResource(EAIRequestPriority::MAX);
	EXPECT_FALSE(Brain->IsResourceLocked()) << "out-of-range priorities hold nothing";
	EXPECT_EQ(Brain->ResumeLogic(TEXT("test")), EAILogicResuming::Continue);
}
