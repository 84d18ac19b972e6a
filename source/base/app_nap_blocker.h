#ifndef BASE_APP_NAP_BLOCKER_H
#define BASE_APP_NAP_BLOCKER_H

namespace base {

// A process-wide count of reasons to keep App Nap off: the system activity runs from the first
// add until the release that brings the count back to zero. Any thread may call these.
void addAppNapBlock();
// Does nothing when the count is already zero.
void releaseAppNapBlock();
bool isAppNapBlocked();

}  // namespace base

#endif  // BASE_APP_NAP_BLOCKER_H
