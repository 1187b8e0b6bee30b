// NAME
//   inotify_queue.h - reading an inotify queue until it is empty
// SUMMARY
//   The folders' index and the watch on the lists each read their own queue
//   the same way: read what stands, hand every event on, and read again
//   until a read shows the queue empty.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>

namespace kelvar {

// Reads the non-blocking queue `fd` into `buf` until it is empty, calling
// each(event) for every event.  `each` returns true when the queue may hold
// one more event than the read saw (a watch removed just now queues its
// end).  False when the queue could not be read (closed or broken).
template <std::size_t Size, typename Each>
bool drainInotifyQueue(int fd, char (&buf)[Size], Each&& each) {
  for (;;) {
    bool more = false;
    const ssize_t n = ::read(fd, buf, Size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) return false;
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<struct inotify_event*>(p);
      p += sizeof(struct inotify_event) + ev->len;
      if (each(*ev)) more = true;
    }
    // A read that left room for one more event of any size emptied the
    // queue.
    if (!more && Size - static_cast<std::size_t>(n) >= sizeof(struct inotify_event) + NAME_MAX + 1)
      return true;
  }
}

}  // namespace kelvar
