// The follow loop's link to a dome over ONVIF: the library's commands go
// out, the dome's readings come back, each on a thread and a session of its
// own, so that a slow answer never holds up a video frame.
//
// Commands (one call per frame at most; a newer command replaces one not
// yet sent, except that a FOLLOW waits behind a POSITION, and the log says
// so):
//   POSITION -> AbsoluteMove to the pan, tilt and zoom
//   FOLLOW   -> ContinuousMove with the speeds (thousandths of a degree per
//               frame x frame rate = degrees per second), a zoom velocity
//               toward the commanded zoom, and a short Timeout, so that the
//               dome stops by itself when the commands stop coming
//   STOP, and a frame without objects -> Stop (once; repeated STOPs send
//               nothing more); if the dome is still moving a moment later,
//               a zero ContinuousMove, and from then on both
//   KEEP     -> nothing
// Readings: GetStatus back to back, at most once a frame; the newest is the
// reading. MoveStatus is not trusted: whether the dome moves is judged from
// its positions.
//
// The link gives up (failed() says why) after an authentication refusal,
// after 3 calls in a row without an answer (the dome is lost), or after
// 50 faults in a row; close() then still tries a Stop.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "onvif/client.h"
#include "onvif/mapping.h"
#include "zelt/zelt.hpp"

namespace zelt_tool {

struct LinkOptions {
  onvif::ClientOptions client;
  onvif::DomeMap map;
  double fps = 25;
  double move_timeout_s = 1.0;  // ContinuousMove's Timeout (within the dome's range)
  FILE *log = nullptr;          // per-command CSV log; null: none
  // The reading carried forward from the moment its GetStatus was sent to
  // now by the commands sent since (their speeds; a POSITION's goal): a
  // dome that answers slowly would otherwise always be seen where it was,
  // and the smoothing's feedback would swing.
  bool predict = true;
  int senders = 3, pollers = 3;  // sessions of each kind
};

// Counts and answer times of a run.
struct LinkStats {
  int calls = 0, failures = 0, superseded = 0, status_polls = 0, status_failures = 0;
  int zero_move_stops = 0;  // stops that needed a zero ContinuousMove
  std::vector<double> answer_ms, status_ms;
};

class DomeLink {
 public:
  DomeLink();
  ~DomeLink();
  DomeLink(const DomeLink &) = delete;
  DomeLink &operator=(const DomeLink &) = delete;

  // Probes the dome, chooses the spaces and starts the threads; false with
  // *error (the probe's error, or why the dome cannot be driven).
  bool open(const LinkOptions &options, std::string *error);
  const onvif::DomeInfo &info() const;
  const onvif::Plan &plan() const;

  // The frame's command (returns at once).
  void command(int64_t frame, const zelt::TrackCommand &c);
  // Waits (at most `seconds`) until every command has been sent and
  // answered; false on the time limit.
  bool wait_idle(double seconds);
  // The newest reading (tenths); false before the first one.
  bool reading(zelt::DomeReading *r, double *age_s = nullptr);
  // Whether the link gave up, and why.
  bool failed(std::string *why);
  // Stops the threads and the dome (Stop, then a zero ContinuousMove if it
  // keeps moving); false with *why when the dome could not be told.
  bool close(std::string *why);
  LinkStats stats();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelt_tool
