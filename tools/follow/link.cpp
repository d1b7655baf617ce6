// The follow loop's link to the dome: the sender and poller threads, the
// stop with its fallback, the log (what it does: link.h).
#include "follow/link.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace zelt_tool {

using namespace onvif;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLostAfter = 3;     // calls in a row without an answer
constexpr int kFaultsAfter = 50;  // faults in a row
constexpr double kStillDps = 0.5;  // slower than this is standing still
constexpr double kStopCheckS = 0.3;  // how long after a Stop the motion is judged

std::string command_text(const zelt::TrackCommand &c) {
  char b[160];
  switch (c.action) {
    case zelt::Action::position:
      std::snprintf(b, sizeof b, "POSITION pan %d tilt %d zoom %d", c.pan, c.tilt, c.zoom);
      return b;
    case zelt::Action::follow:
      std::snprintf(b, sizeof b, "FOLLOW vx %d vy %d zoom %d", c.vx, c.vy, c.zoom);
      return b;
    case zelt::Action::stop: return "STOP";
    case zelt::Action::keep: return "KEEP";
    case zelt::Action::none: return "none (no objects)";
  }
  return "?";
}

std::string vector_text(const char *op, const Vector &v, double timeout) {
  std::string s = op;
  char b[64];
  if (v.pan && v.tilt) {
    std::snprintf(b, sizeof b, " pan/tilt %.3f %.3f", *v.pan, *v.tilt);
    s += b;
  }
  if (v.zoom) {
    std::snprintf(b, sizeof b, " zoom %.3f", *v.zoom);
    s += b;
  }
  if (timeout > 0) s += " timeout " + format_duration(timeout);
  return s;
}

}  // namespace

struct DomeLink::Impl {
  LinkOptions opt;
  DomeInfo info;
  Plan plan;
  std::optional<Client> sender_client, poller_client;
  std::thread sender, poller;

  std::mutex mu;  // guards everything below
  std::condition_variable cv;
  bool quit = false;
  bool has_pending = false;
  int64_t pending_frame = 0;
  zelt::TrackCommand pending;
  bool has_reading = false;
  zelt::DomeReading last;
  Clock::time_point last_time;
  double speed_dps = 0;  // of the dome between the two newest readings
  bool stopped = false, stop_checked = false, zero_stops = false;
  Clock::time_point stop_time;
  std::string fail_why;
  int lost = 0, faults = 0;
  LinkStats st;
  std::mutex log_mu;

  void log(int64_t frame, const std::string &cmd, const std::string &call, double ms,
           const std::string &result) {
    if (opt.log == nullptr) return;
    std::lock_guard<std::mutex> lock(log_mu);
    std::string r = result;
    for (char &ch : r) {
      if (ch == ',' || ch == '\n') ch = ';';
    }
    if (ms >= 0) {
      std::fprintf(opt.log, "%lld,%s,%s,%.1f,%s\n", static_cast<long long>(frame), cmd.c_str(),
                   call.c_str(), ms, r.c_str());
    } else {
      std::fprintf(opt.log, "%lld,%s,%s,,%s\n", static_cast<long long>(frame), cmd.c_str(),
                   call.c_str(), r.c_str());
    }
    std::fflush(opt.log);
  }

  // Counts an answer (lock not held); gives up where link.h says.
  void account(const Error &e, double ms) {
    std::lock_guard<std::mutex> lock(mu);
    ++st.calls;
    st.answer_ms.push_back(ms);
    if (!e) {
      lost = faults = 0;
      return;
    }
    ++st.failures;
    if (e.kind == Error::Kind::connect || e.kind == Error::Kind::timeout) ++lost;
    if (e.kind == Error::Kind::fault) ++faults;
    if (fail_why.empty()) {
      if (e.kind == Error::Kind::auth) fail_why = "the dome refused the credentials: " + e.text();
      if (lost >= kLostAfter) fail_why = "lost the dome: " + e.text();
      if (faults >= kFaultsAfter) fail_why = "the dome refuses every command: " + e.text();
    }
  }

  void send(int64_t frame, const zelt::TrackCommand &c);
  bool send_stop(int64_t frame, const std::string &what, bool zero_too);
  bool still(Client &cl);
  void sender_loop();
  void poller_loop();
};

bool DomeLink::Impl::send_stop(int64_t frame, const std::string &what, bool zero_too) {
  Client &cl = *sender_client;
  Status s = cl.stop();
  bool told = s.ok();
  account(s.error, cl.last_call().answer_ms);
  log(frame, what, "Stop", cl.last_call().answer_ms, s ? "ok" : s.error.text());
  if (zero_too) {
    Vector zero = velocity_vector(plan, opt.map, 0, 0, 0);
    Status z = cl.continuous_move(zero, opt.move_timeout_s);
    account(z.error, cl.last_call().answer_ms);
    log(frame, what, "ContinuousMove zero (the dome ignores Stop)", cl.last_call().answer_ms,
        z ? "ok" : z.error.text());
    told = told || z.ok();
  }
  std::lock_guard<std::mutex> lock(mu);
  stopped = true;
  stop_checked = zero_too;
  stop_time = Clock::now();
  return told;
}

// Whether the dome stands still: two positions a fifth of a second apart.
bool DomeLink::Impl::still(Client &cl) {
  zelt::DomeReading a, b;
  std::string why;
  Result<PtzStatus> s1 = cl.get_status();
  if (!s1 || !reading_from_status(plan, opt.map, cl.info(), *s1, &a.pan, &a.tilt, &a.zoom, &why)) {
    return true;  // cannot tell: nothing more to do
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Result<PtzStatus> s2 = cl.get_status();
  if (!s2 || !reading_from_status(plan, opt.map, cl.info(), *s2, &b.pan, &b.tilt, &b.zoom, &why)) {
    return true;
  }
  int dp = std::abs(a.pan - b.pan);
  dp = std::min(dp, 3600 - dp);
  return dp + std::abs(a.tilt - b.tilt) <= 1;
}

void DomeLink::Impl::send(int64_t frame, const zelt::TrackCommand &c) {
  Client &cl = *sender_client;
  const std::string what = command_text(c);
  if (c.action == zelt::Action::stop || c.action == zelt::Action::none) {
    bool again, zero;
    {
      std::lock_guard<std::mutex> lock(mu);
      again = stopped;
      zero = zero_stops;
    }
    if (again) {
      log(frame, what, "nothing (stopped already)", -1, "ok");
      return;
    }
    send_stop(frame, what, zero);
    return;
  }
  Status s;
  std::string call;
  if (c.action == zelt::Action::position) {
    const Vector v = position_vector(plan, opt.map, c.pan, c.tilt, c.zoom);
    call = vector_text("AbsoluteMove", v, 0);
    s = cl.absolute_move(v);
  } else {
    int32_t zoom_now = 10;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (has_reading) zoom_now = last.zoom;
    }
    const Vector v = velocity_vector(plan, opt.map, c.vx / 1000.0 * opt.fps, c.vy / 1000.0 * opt.fps,
                                     zoom_velocity(zoom_now, c.zoom));
    call = vector_text("ContinuousMove", v, opt.move_timeout_s);
    s = cl.continuous_move(v, opt.move_timeout_s);
  }
  account(s.error, cl.last_call().answer_ms);
  log(frame, what, call, cl.last_call().answer_ms, s ? "ok" : s.error.text());
  std::lock_guard<std::mutex> lock(mu);
  stopped = false;
}

void DomeLink::Impl::sender_loop() {
  std::unique_lock<std::mutex> lk(mu);
  while (!quit) {
    cv.wait_for(lk, std::chrono::milliseconds(50), [this] { return quit || has_pending; });
    if (quit) break;
    if (!has_pending) {
      // A Stop a moment ago, and a reading since then says the dome still
      // moves: it ignores Stop.
      if (!stopped || stop_checked) continue;
      if (last_time < stop_time + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(kStopCheckS))) {
        continue;
      }
      stop_checked = true;
      if (speed_dps <= kStillDps) continue;
      zero_stops = true;
      ++st.zero_move_stops;
      lk.unlock();
      send_stop(-1, "STOP (the dome kept moving)", true);
      lk.lock();
      continue;
    }
    const int64_t frame = pending_frame;
    const zelt::TrackCommand c = pending;
    has_pending = false;
    lk.unlock();
    send(frame, c);
    lk.lock();
  }
}

void DomeLink::Impl::poller_loop() {
  Client &cl = *poller_client;
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / opt.fps));
  std::unique_lock<std::mutex> lk(mu);
  while (!quit) {
    const auto t0 = Clock::now();
    lk.unlock();
    Result<PtzStatus> s = cl.get_status();
    zelt::DomeReading r;
    std::string why;
    const bool got = s && reading_from_status(plan, opt.map, cl.info(), *s, &r.pan, &r.tilt, &r.zoom, &why);
    const double ms = cl.last_call().answer_ms;
    lk.lock();
    ++st.status_polls;
    st.status_ms.push_back(ms);
    if (got) {
      const auto now = Clock::now();
      if (has_reading) {
        const double dt = std::chrono::duration<double>(now - last_time).count();
        double dp = std::fmod(std::fabs(r.pan - last.pan) / 10.0, 360.0);
        dp = std::min(dp, 360.0 - dp);
        if (dt > 0) speed_dps = (dp + std::fabs(r.tilt - last.tilt) / 10.0) / dt;
      }
      if (!has_reading) r.zoom = r.zoom > 0 ? r.zoom : 10;
      last = r;
      last_time = now;
      has_reading = true;
      lost = 0;
    } else {
      ++st.status_failures;
      if (!s && (s.error.kind == Error::Kind::connect || s.error.kind == Error::Kind::timeout)) ++lost;
      if (fail_why.empty() && lost >= kLostAfter) fail_why = "lost the dome: " + s.error.text();
      if (fail_why.empty() && s && !got) fail_why = "cannot read the dome's position: " + why;
      if (fail_why.empty() && !s && s.error.kind == Error::Kind::auth) fail_why = s.error.text();
    }
    cv.wait_until(lk, t0 + period, [this] { return quit; });
  }
}

DomeLink::DomeLink() : impl_(std::make_unique<Impl>()) {}
DomeLink::~DomeLink() {
  std::string why;
  close(&why);
}

bool DomeLink::open(const LinkOptions &options, std::string *error) {
  Impl &m = *impl_;
  m.opt = options;
  Result<Client> c = Client::connect(options.client);
  if (!c) {
    *error = c.error.text();
    return false;
  }
  if (!make_plan(c->info(), options.map, &m.plan, error)) return false;
  const Range &tr = c->info().timeout_range;
  if (!tr.empty()) m.opt.move_timeout_s = std::clamp(m.opt.move_timeout_s, tr.min, tr.max);
  m.info = c->info();
  m.poller_client.emplace(options.client, c->info());
  m.sender_client.emplace(std::move(*c.value));
  if (m.opt.log != nullptr) std::fprintf(m.opt.log, "frame,command,call,answer_ms,result\n");
  m.sender = std::thread([&m] { m.sender_loop(); });
  m.poller = std::thread([&m] { m.poller_loop(); });
  return true;
}

const DomeInfo &DomeLink::info() const {
  return impl_->info;
}
const Plan &DomeLink::plan() const {
  return impl_->plan;
}

void DomeLink::command(int64_t frame, const zelt::TrackCommand &c) {
  Impl &m = *impl_;
  if (c.action == zelt::Action::keep) {
    m.log(frame, command_text(c), "nothing", -1, "ok");
    return;
  }
  std::lock_guard<std::mutex> lock(m.mu);
  if (m.has_pending) {
    ++m.st.superseded;
    m.log(m.pending_frame, command_text(m.pending), "not sent", -1,
          "superseded by frame " + std::to_string(frame));
  }
  m.pending = c;
  m.pending_frame = frame;
  m.has_pending = true;
  m.cv.notify_all();
}

bool DomeLink::reading(zelt::DomeReading *r, double *age_s) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (!impl_->has_reading) return false;
  *r = impl_->last;
  if (age_s != nullptr) *age_s = std::chrono::duration<double>(Clock::now() - impl_->last_time).count();
  return true;
}

bool DomeLink::failed(std::string *why) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  *why = impl_->fail_why;
  return !why->empty();
}

bool DomeLink::close(std::string *why) {
  Impl &m = *impl_;
  if (!m.sender_client) return true;
  {
    std::lock_guard<std::mutex> lock(m.mu);
    m.quit = true;
    m.cv.notify_all();
  }
  if (m.sender.joinable()) m.sender.join();
  if (m.poller.joinable()) m.poller.join();
  // The last word: Stop, and a zero ContinuousMove when the dome is known
  // to ignore Stop or is seen moving after it.
  bool told = m.send_stop(-1, "end of run", m.zero_stops);
  if (!m.zero_stops) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kStopCheckS));
    if (!m.still(*m.poller_client)) {
      ++m.st.zero_move_stops;
      told = m.send_stop(-1, "end of run (the dome kept moving)", true);
    }
  }
  m.sender_client.reset();
  m.poller_client.reset();
  if (!told) *why = "could not tell the dome to stop";
  return told;
}

LinkStats DomeLink::stats() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->st;
}

}  // namespace zelt_tool
