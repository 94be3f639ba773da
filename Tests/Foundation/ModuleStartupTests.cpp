/*
 * Checks that the loaded module has registered its trace filter variable, with an empty value and
 * the declared help text, and a trace channel that can be found by name.
 */
#include "KXBehaviorTreeModule.h"

#include "HAL/IConsoleManager.h"
#include "Trace/Trace.h"

#include <gtest/gtest.h>

TEST(ModuleStartup, RegistersTheTraceFilterAndTheSnapshotChannel)
{
	EXPECT_TRUE(FModuleManager::Get().IsModuleLoaded(FName(TEXT("KXBehaviorTree"))));

	IConsoleVariable* Filter = IConsoleManager::Get().FindConsoleVariable(TEXT("bt.Trace.Filter"));
	ASSERT_NE(Filter, nullptr);
	EXPECT_TRUE(Filter->GetString().IsEmpty());
	EXPECT_EQ(Filter->GetHelp(), FString(FKXBehaviorTreeModule::TraceFilterHelp));

	EXPECT_NE(FTraceChannels::Find(TEXT("KXBehaviorTreeChannel")), nullptr);
}
