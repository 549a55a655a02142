// The session's processes on one processor while they hand over to each
// other (a menu shell to the host, the host to a command and back, the host
// to the next menu shell): each hand-over then wakes a process where the
// processor is running already instead of waking another one, which in a
// virtual machine costs more than the work handed over. The hold stays
// while the menu shell waits for a key, so that the launch's first record
// wakes the host there too; commands, and standby shells that prepare
// meanwhile, get every processor. Owns the processor mask the host started
// with; which processes join is the caller's.
#pragma once

#include <sched.h>
#include <sys/types.h>

namespace quiln::platform {

class CpuHold {
 public:
  CpuHold();  // takes this process's mask as it is now

  // Holds this process, and the children it makes from now on, on the
  // processor it is running on, and begins a hand-over. A hold that is
  // already there stays on its processor.
  void Hold();
  // Puts `pid` (a child made before the hold) on the processor held.
  void Join(pid_t pid) const;
  // Every processor of the start mask for `pid`, a child made while held.
  void Free(pid_t pid) const;
  // This process on another processor of the start mask while a child it
  // just made starts on the held one, and back on the held one.
  void Aside() const;
  void Back() const;
  // The hand-over is done: the shell waits for a key. The hold stays.
  void Settle() { settled_ = true; }
  bool handing_over() const { return held_ && !settled_; }
  // The mask a command starts with; null when nothing is held.
  const cpu_set_t* everywhere() const { return held_ ? &all_ : nullptr; }

 private:
  cpu_set_t all_{};
  cpu_set_t one_{};
  bool usable_ = false;
  bool held_ = false;
  bool settled_ = false;
};

}  // namespace quiln::platform
