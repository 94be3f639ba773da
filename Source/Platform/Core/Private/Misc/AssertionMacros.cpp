/*
 * Reports failed conditions on stderr. A failed check prints its message and aborts the process,
 * with wide messages converted to UTF-8 first; a failed ensure prints once for each flag passed in
 * and returns false so that execution goes on.
 */
#include "CoreTypes.h"
#include "String/Utf8.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace KXCore::Private
{
	void CheckFailed(const char* Expression, const char* File, int Line, const char* Message)
	{
		std::fprintf(stderr, "Assertion failed: %s [%s:%d]%s%s\n", Expression, File, Line, Message ? " " : "", Message ? Message : "");
		// abort need not flush open streams, so the message is flushed beforehand.
		std::fflush(stderr);
		std::abort();
	}

	void CheckFailed(const char* Expression, const char* File, int Line, const TCHAR* Message)
	{
		std::string Utf8Message;
		if (Message)
		{
			KXCore::Utf8::AppendUtf16AsUtf8(Utf8Message, Message);
		}
		CheckFailed(Expression, File, Line, Message ? Utf8Message.c_str() : static_cast<const char*>(nullptr));
	}

	bool EnsureFailed(const char* Expression, const char* File, int Line, std::atomic<bool>& bReported)
	{
		// The atomic exchange lets just one thread see false, even when several fail together.
		if (!bReported.exchange(true))
		{
			std::fprintf(stderr, "Ensure condition failed: %s [%s:%d]\n", Expression, File, Line);
			std::fflush(stderr);
		}
		return false;
	}
}
