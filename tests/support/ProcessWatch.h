#pragma once

#include <string>
#include <vector>

// What this test program can see of itself: its memory, its open descriptors and the processes
// below it.
namespace editortest
{
// Resident memory (VmRSS) in kB, read after the allocator has given freed heap back.
long residentKb();

// Open file descriptors of this process.
int openDescriptors();

// CPU time (user and system) the processes have used so far, in ms.
double cpuMsOf (const std::vector<int>& pids);

// Makes this process the reaper of orphans below it: WebKit's processes, whose parent (the
// helper) ends first, then stay visible as descendants of this process instead of moving to init.
// False when the system refuses.
bool adoptOrphans();

// Descendants of this process that are still running. Ended ones that were adopted are reaped
// on the way, so they cannot pile up as zombies.
std::vector<int> liveDescendants();

// Children of the process pid (this process when 0) that are still running and whose name
// (/proc/<pid>/comm, which the kernel cuts to 15 characters) starts with namePrefix. Children
// only: a process the child forks carries the child's name until it runs its own program.
std::vector<int> liveChildrenNamed (const std::string& namePrefix, int pid = 0);

// The name the web view's helper runs under: "rumbard-webview-helper", as the kernel cuts it.
inline const std::string webViewHelperName = "rumbard-webview";

// Runs the message loop until no descendant runs; false when some outlive timeoutMs.
bool waitUntilNoDescendants (int timeoutMs);
} // namespace editortest
