// The follow loop's link to the dome: the sender and poller threads, the
// stop with its fallback, the log (what it does: link.h).
#include "follow/link.h"

#include <algorithm>
#include <deque>
#include <vector>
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
  // Sessions of their own for the senders and the pollers, so that a slow
  // answer holds up neither the next command nor the next reading.
  std::vector<std::unique_ptr<Client>> senders, pollers;
  std::vector<std::thread> threads;

  std::mutex mu;  // guards everything below
  std::condition_variable cv;
  bool quit = false;
  // Commands not sent yet: at most a POSITION and the newest command after it.
  std::deque<std::pair<int64_t, zelt::TrackCommand>> pending;
  int in_flight = 0;
  bool has_reading = false;
  zelt::DomeReading last;
  Clock::time_point last_time;  // when the newest reading was asked for
  double speed_dps = 0;  // of the dome between the two newest readings
  // What the dome was told and when: the reading is carried forward from
  // the moment it was asked for by the velocities sent since (link.h).
  struct Sent {
    Clock::time_point at;
    bool absolute;       // a POSITION: the dome goes to (pan, tilt)
    double pan, tilt;    // POSITION: where, tenths; else the speeds, tenths per second
  };
  std::deque<Sent> sent;
  void remember(bool absolute, double pan, double tilt) {
    std::lock_guard<std::mutex> lock(mu);
    sent.push_back({Clock::now(), absolute, pan, tilt});
    while (sent.size() > 2 && Clock::now() - sent[1].at > std::chrono::seconds(3)) sent.pop_front();
  }
  void carry_forward(zelt::DomeReading *r) const;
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

  void send(Client &cl, int64_t frame, const zelt::TrackCommand &c);
  bool send_stop(Client &cl, int64_t frame, const std::string &what, bool zero_too);
  bool still(Client &cl);
  void sender_loop(Client &cl, bool checks_stops);
  void poller_loop(Client &cl);
  void take_reading(const zelt::DomeReading &r, Clock::time_point asked);
};

bool DomeLink::Impl::send_stop(Client &cl, int64_t frame, const std::string &what, bool zero_too) {
  remember(false, 0, 0);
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

void DomeLink::Impl::send(Client &cl, int64_t frame, const zelt::TrackCommand &c) {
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
    send_stop(cl, frame, what, zero);
    return;
  }
  Status s;
  std::string call;
  if (c.action == zelt::Action::position) {
    remember(true, c.pan, c.tilt);
    const Vector v = position_vector(plan, opt.map, c.pan, c.tilt, c.zoom);
    call = vector_text("AbsoluteMove", v, 0);
    s = cl.absolute_move(v);
  } else {
    int32_t zoom_now = 10;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (has_reading) zoom_now = last.zoom;
    }
    remember(false, c.vx / 100.0 * opt.fps, c.vy / 100.0 * opt.fps);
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

void DomeLink::Impl::sender_loop(Client &cl, bool checks_stops) {
  std::unique_lock<std::mutex> lk(mu);
  while (!quit) {
    cv.wait_for(lk, std::chrono::milliseconds(50), [this] { return quit || !pending.empty(); });
    if (quit) break;
    if (pending.empty()) {
      // A Stop a moment ago, and a reading since then says the dome still
      // moves: it ignores Stop.
      if (!checks_stops || !stopped || stop_checked) continue;
      if (last_time < stop_time + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(kStopCheckS))) {
        continue;
      }
      stop_checked = true;
      if (speed_dps <= kStillDps) continue;
      zero_stops = true;
      ++st.zero_move_stops;
      lk.unlock();
      send_stop(cl, -1, "STOP (the dome kept moving)", true);
      lk.lock();
      continue;
    }
    const int64_t frame = pending.front().first;
    const zelt::TrackCommand c = pending.front().second;
    pending.pop_front();
    ++in_flight;
    lk.unlock();
    send(cl, frame, c);
    lk.lock();
    --in_flight;
    cv.notify_all();
  }
}

// A reading asked for at `asked` (lock held): it replaces the newest one
// only if it is newer (the pollers' answers may overtake each other).
void DomeLink::Impl::take_reading(const zelt::DomeReading &r, Clock::time_point asked) {
  if (has_reading && asked <= last_time) return;
  if (has_reading) {
    const double dt = std::chrono::duration<double>(asked - last_time).count();
    int dpan = r.pan - last.pan;
    dpan = dpan > 1800 ? dpan - 3600 : dpan < -1800 ? dpan + 3600 : dpan;
    if (dt > 0) {
      speed_dps = (std::abs(dpan) + std::abs(r.tilt - last.tilt)) / 10.0 / dt;
    }
  }
  last = r;
  last_time = asked;
  has_reading = true;
  lost = 0;
}

void DomeLink::Impl::poller_loop(Client &cl) {
  // The pollers take turns: each asks once per frame times their number.
  const double spacing = std::max(1.0 / opt.fps, 0.01) * double(pollers.size());
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(spacing));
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
      take_reading(r, t0);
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
  m.senders.push_back(std::make_unique<Client>(std::move(*c.value)));
  for (int i = 1; i < std::max(1, options.senders); ++i) m.senders.push_back(std::make_unique<Client>(options.client, m.info));
  for (int i = 0; i < std::max(1, options.pollers); ++i) m.pollers.push_back(std::make_unique<Client>(options.client, m.info));
  if (m.opt.log != nullptr) std::fprintf(m.opt.log, "frame,command,call,answer_ms,result\n");
  for (size_t i = 0; i < m.senders.size(); ++i) {
    Client *cl = m.senders[i].get();
    m.threads.emplace_back([&m, cl, i] { m.sender_loop(*cl, i == 0); });
  }
  for (size_t i = 0; i < m.pollers.size(); ++i) {
    Client *cl = m.pollers[i].get();
    // Staggered by a frame each.
    m.threads.emplace_back([&m, cl, i] {
      std::this_thread::sleep_for(std::chrono::duration<double>(double(i) / m.opt.fps));
      m.poller_loop(*cl);
    });
  }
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
  // A POSITION or a stop replaces everything not sent yet; any other
  // command replaces one not sent yet, but not a POSITION before it.
  const bool replaces_all = c.action != zelt::Action::follow;
  while (!m.pending.empty() &&
         (replaces_all || m.pending.back().second.action != zelt::Action::position)) {
    ++m.st.superseded;
    m.log(m.pending.back().first, command_text(m.pending.back().second), "not sent", -1,
          "superseded by frame " + std::to_string(frame));
    m.pending.pop_back();
  }
  m.pending.emplace_back(frame, c);
  m.cv.notify_all();
}

bool DomeLink::wait_idle(double seconds) {
  Impl &m = *impl_;
  std::unique_lock<std::mutex> lk(m.mu);
  return m.cv.wait_for(lk, std::chrono::duration<double>(seconds),
                       [&m] { return m.quit || (m.pending.empty() && m.in_flight == 0); });
}

// From the reading's moment to now by the commands sent (lock held): the
// speeds in force, and a POSITION's goal once it was sent.
void DomeLink::Impl::carry_forward(zelt::DomeReading *r) const {
  const Clock::time_point now = Clock::now();
  double pan = r->pan, tilt = r->tilt, vp = 0, vt = 0;
  Clock::time_point t = last_time;
  for (const Sent &e : sent) {
    if (e.at <= last_time) {  // in force when the reading was taken
      vp = e.absolute ? 0 : e.pan;
      vt = e.absolute ? 0 : e.tilt;
      continue;
    }
    const double dt = std::chrono::duration<double>(e.at - t).count();
    pan += vp * dt, tilt += vt * dt;
    t = e.at;
    if (e.absolute) {
      pan = e.pan, tilt = e.tilt, vp = vt = 0;
    } else {
      vp = e.pan, vt = e.tilt;
    }
  }
  const double dt = std::min(1.0, std::chrono::duration<double>(now - t).count());
  pan += vp * dt, tilt += vt * dt;
  int32_t p = static_cast<int32_t>(std::lround(pan)) % 3600;
  r->pan = p < 0 ? p + 3600 : p;
  r->tilt = static_cast<int32_t>(std::lround(tilt));
}

bool DomeLink::reading(zelt::DomeReading *r, double *age_s) {
  Impl &m = *impl_;
  std::lock_guard<std::mutex> lock(m.mu);
  if (!m.has_reading) return false;
  *r = m.last;
  const double age = std::chrono::duration<double>(Clock::now() - m.last_time).count();
  if (age_s != nullptr) *age_s = age;
  if (m.opt.predict) m.carry_forward(r);
  return true;
}

bool DomeLink::failed(std::string *why) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  *why = impl_->fail_why;
  return !why->empty();
}

bool DomeLink::close(std::string *why) {
  Impl &m = *impl_;
  if (m.senders.empty()) return true;
  {
    std::lock_guard<std::mutex> lock(m.mu);
    m.quit = true;
    m.cv.notify_all();
  }
  for (std::thread &t : m.threads) t.join();
  m.threads.clear();
  // The last word: Stop, and a zero ContinuousMove when the dome is known
  // to ignore Stop or is seen moving after it.
  Client &cl = *m.senders[0];
  bool told = m.send_stop(cl, -1, "end of run", m.zero_stops);
  if (!m.zero_stops) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kStopCheckS));
    if (!m.still(*m.pollers[0])) {
      ++m.st.zero_move_stops;
      told = m.send_stop(cl, -1, "end of run (the dome kept moving)", true);
    }
  }
  m.senders.clear();
  m.pollers.clear();
  if (!told) *why = "could not tell the dome to stop";
  return told;
}

LinkStats DomeLink::stats() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->st;
}

}  // namespace zelt_tool
