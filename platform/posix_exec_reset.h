// Turning a forked child into what an exec of this program would have made
// it, so that the menu shell runs in the image the host has already loaded
// instead of loading it a second time. Owns only the list of what an exec
// resets; which program runs afterwards is the caller's.
#pragma once

#include <string>
#include <vector>

namespace quiln::platform {

// In a child just forked, before it runs anything of its own: every signal
// with a handler back to its default (ignored ones stay ignored, the mask
// and pending set as the caller left them, as an exec does), no alternate
// signal stack, every descriptor but 0, 1, 2 and `keep` closed (and `keep`
// no longer close-on-exec), `environment` (NAME=VALUE entries ending in a
// null pointer, as an exec takes them) as the whole environment and the C
// locale. The entries are used where they lie, not copied: their storage
// must last as long as the process (the caller's, which the child never
// leaves). Returns false when the locale could not be set; the child should
// then end (status 127, as a failed exec).
bool BecomeFreshProcess(const std::vector<int>& keep, char** environment);

// In a process BecomeFreshProcess made, after a run of the program that
// returned (and so put back every handler it set): what an exec resets
// once more, but for the signals, which are as the run found them.
bool BecomeFreshAgain(const std::vector<int>& keep, char** environment);

// In a fresh child that waited before its run: `environment` (kept as
// BecomeFreshProcess keeps it) becomes the whole environment.
void TakeEnvironment(char** environment);

// In the process the fresh children are forked from, not in them (and best
// while none is starting, as it takes the processor a moment): loads the
// locale data of the environment's character type, which each child's start
// loads (the terminal's), so that later children find it in the image they
// are forked from instead of reading it again. This process's own locale
// stays as it was.
void PreloadForFreshProcesses();

// Ends a process that BecomeFreshProcess made, as that program ends: exit
// handlers and static objects go as they would, and buffered output is
// written. (The command host registers no exit handler of its own, so none
// of its runs twice.)
[[noreturn]] void EndFreshProcess(int status);

}  // namespace quiln::platform
