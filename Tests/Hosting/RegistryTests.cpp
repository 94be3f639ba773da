// The runtime subsystem's registry of brains: after many brains unregister and one comes back, a reload reaches exactly the registered ones.

#include "HostingTestSupport.h"

#include <vector>

using namespace BtHostingTest;

TEST_F(FHostingTest, AReloadReachesExactlyTheBrainsRegisteredAfterManyLeaveAndOneReturns)
{
	UClass* Factory = MakeWorkFactory(true);
	std::vector<UKX_BtComponent*> Brains;
	std::vector<bool> Registered;
	for (int32 Index = 0; Index < 100; ++Index)
	{
		Brains.push_back(StartBrain(Factory));
		Decide(Brains.back());
		// A second registration changes nothing.
		Runtime->RegisterComponent(Brains.back());
		Runtime->RegisterComponent(Brains.back());
		Registered.push_back(true);
	}
	// Enough leave for the registry to compact (more than half), and unregistering twice is harmless.
	for (int32 Index = 0; Index < 70; ++Index)
	{
		Runtime->UnregisterComponent(Brains[size_t(Index)]);
		Runtime->UnregisterComponent(Brains[size_t(Index)]);
		Registered[size_t(Index)] = false;
	}
	Runtime->RegisterComponent(Brains[60]);
	Registered[60] = true;

	Runtime->InvalidateDefinitions();
	for (size_t Index = 0; Index < Brains.size(); ++Index)
	{
		// A reached brain stops its tree to rebuild it once the work is released.
		EXPECT_EQ(Brains[Index]->GetState(), Registered[Index] ? EBtComponentState::Stopping : EBtComponentState::Running) << "brain " << Index;
		if (Registered[Index])
		{
			RootTask(Brains[Index])->AcknowledgeCancellation(RootTask(Brains[Index])->EnteredToken);
			Brains[Index]->Advance(0.0);
			EXPECT_EQ(Brains[Index]->GetState(), EBtComponentState::Running) << "brain " << Index;
		}
	}
	// Every brain releases its work before the world goes.
	for (UKX_BtComponent* Brain : Brains)
	{
		Brain->StopLogic(FString());
		RootTask(Brain)->AcknowledgeCancellation(RootTask(Brain)->EnteredToken);
		Brain->Advance(0.0);
	}
}
