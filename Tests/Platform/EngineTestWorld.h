#pragma once

// A running engine with one fresh game world per test.

#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Launch/EngineLoop.h"

#include <gtest/gtest.h>

class FEngineTestWorld : public testing::Test
{
protected:
	void SetUp() override
	{
		FEngineLoop::Startup();
		World = FEngineLoop::CreateWorld();
		ASSERT_NE(World, nullptr);
	}

	void TearDown() override { FEngineLoop::DestroyWorld(World); }

	UWorld* World = nullptr;
};
