// Holding the session on one processor and giving the mask to the children
// that do not take part in the hand-overs.
#include "platform/posix_cpu_hold.h"

namespace quiln::platform {

CpuHold::CpuHold() {
  usable_ = ::sched_getaffinity(0, sizeof all_, &all_) == 0 && CPU_COUNT(&all_) > 1;
}

void CpuHold::Hold() {
  settled_ = false;
  if (!usable_ || held_) return;
  const int cpu = ::sched_getcpu();
  if (cpu < 0 || !CPU_ISSET(cpu, &all_)) return;
  CPU_ZERO(&one_);
  CPU_SET(cpu, &one_);
  held_ = ::sched_setaffinity(0, sizeof one_, &one_) == 0;
}

void CpuHold::Join(pid_t pid) const {
  if (held_) ::sched_setaffinity(pid, sizeof one_, &one_);
}

void CpuHold::Aside() const {
  if (!held_) return;
  cpu_set_t other = all_;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &one_)) CPU_CLR(cpu, &other);
  }
  if (CPU_COUNT(&other) > 0) ::sched_setaffinity(0, sizeof other, &other);
}

void CpuHold::Back() const {
  if (held_) ::sched_setaffinity(0, sizeof one_, &one_);
}

void CpuHold::Free(pid_t pid) const {
  if (held_ && pid > 0) ::sched_setaffinity(pid, sizeof all_, &all_);
}

}  // namespace quiln::platform
