// Ending a program's run cleanly when it is asked to stop by SIGINT or SIGTERM.
#pragma once

/**
 * Catches SIGINT and SIGTERM: the handler only notes the signal, and the program ends its run at
 * the next whole step. A second signal of either kind ends the process at once, as it would
 * have without the handler.
 */
namespace RunSignals
{
	void Install();
	/** The signal that asked the run to stop, or 0. */
	int Received();
	/** The exit status of a run ended by the signal: 128 + its number (130 for SIGINT, 143 for SIGTERM). */
	int ExitStatus();
	/** "SIGINT" or "SIGTERM". */
	const char* Name();
}
