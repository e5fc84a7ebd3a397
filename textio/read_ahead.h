// textio/read_ahead.h: a log's plain records converted by a second thread
// ahead of the reads that take them.
#pragma once

#include <memory>
#include <thread>

namespace nb {

struct ahead_batch;  // plain_in.cc

/// A second thread's conversion of the plain records that follow a point in
/// a unit's buffer, for the reads that come to them (plain_in.h). The thread
/// only reads the buffer, so whoever changes the buffer drops the batch
/// first. Moving it keeps the thread running on the same buffer; dropping or
/// destroying it waits for the thread.
struct read_ahead {
  std::unique_ptr<ahead_batch> batch;  // reused batch after batch
  std::thread worker;                  // fills batch; joined before it is read
  bool live = false;                   // batch is about the buffer's bytes as they are

  read_ahead();
  read_ahead(read_ahead&& o) noexcept;
  read_ahead& operator=(read_ahead&& o) noexcept;
  ~read_ahead();

  /// Waits for the thread; the batch counts no more.
  void drop();
};

}  // namespace nb
