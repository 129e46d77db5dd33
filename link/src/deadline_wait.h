// One wait on a descriptor against a deadline, for both kinds of port: every
// wait of a write, a read or a connect goes through poll, a signal neither
// cuts it short nor stretches it past the deadline, and a deadline already
// passed still looks once without waiting.
#ifndef KORDAL_DEADLINE_WAIT_H
#define KORDAL_DEADLINE_WAIT_H

namespace kordal {

// Milliseconds of the steady clock: the unit of every deadline here.
long long steadyNowMs();

// Waits until `fd` reports any of `events` or `deadline_ms` passes. Returns
// the events poll reported (POLLHUP or POLLERR may come without `events`),
// 0 when the time ran out or poll failed.
short waitUntil(int fd, short events, long long deadline_ms);

}  // namespace kordal

#endif
