// Ending a program's run cleanly when it is asked to stop by SIGINT or SIGTERM.

#include "RunSignals.h"

#include <csignal>

namespace
{
	volatile std::sig_atomic_t ReceivedSignal = 0;

	void NoteSignal(int Signal)
	{
		ReceivedSignal = Signal;
	}
}

void RunSignals::Install()
{
	struct sigaction Action = {};
	Action.sa_handler = NoteSignal;
	sigemptyset(&Action.sa_mask);
	// Reset after the first: a run that does not come to its end is still stopped by the next.
	Action.sa_flags = SA_RESETHAND | SA_RESTART;
	sigaction(SIGINT, &Action, nullptr);
	sigaction(SIGTERM, &Action, nullptr);
	// A parent may start the program with these blocked; a signal sent before now is taken at once.
	sigset_t Signals;
	sigemptyset(&Signals);
	sigaddset(&Signals, SIGINT);
	sigaddset(&Signals, SIGTERM);
	sigprocmask(SIG_UNBLOCK, &Signals, nullptr);
}

int RunSignals::Received()
{
	return ReceivedSignal;
}

int RunSignals::ExitStatus()
{
	return 128 + ReceivedSignal;
}

const char* RunSignals::Name()
{
	return ReceivedSignal == SIGTERM ? "SIGTERM" : ReceivedSignal == SIGINT ? "SIGINT" : "no signal";
}
