#pragma once

// On Windows finishing an MP4 can take seconds. A scenario that sets this environment variable for a recorder
// built on the stand-in holds each Finalize until the named event is set, to look at the recorder meanwhile.
// Finalize waits at most FinalizeGateLimitMs, so a scenario that fails never leaves a recorder stuck there.

namespace standin {

inline constexpr wchar_t FinalizeGateVariable[] = L"BRIMLET_STANDIN_FINALIZE_GATE";
inline constexpr unsigned long FinalizeGateLimitMs = 10000;

} // namespace standin
