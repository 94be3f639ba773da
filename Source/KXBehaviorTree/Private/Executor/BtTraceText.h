// The texts of one traced provider access, as the instance's one formatter of typed trace details makes them.
#pragma once

#include "Text/BtScratchText.h"

/**
 * The texts of one provider access: its route, its value, and the record's detail made of the
 * two. Made while capture is active for the debug value and the record at once, and otherwise
 * when the trace is read, by the same code (UBtInstance::MakeAccessText).
 */
struct FBtTraceAccessText
{
	FBtScratchText Description;
	FBtScratchText Value;
	/** Not yet cut to a detail's 512 characters. */
	FBtScratchText Detail;
};
