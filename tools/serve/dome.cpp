// The workbench's dome connection (see dome.h).
#include "serve/dome.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace zelt_tool {

using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kSnapshotBytes = 4 << 20;
// Between the two readings of a settled read.
constexpr std::chrono::milliseconds kSettleGap{150};

DeviceError device_error(const onvif::Error &e, const onvif::ClientOptions &o, const char *what) {
  return DeviceError{502, redact(std::string(what) + ": " + e.text(), o)};
}

bool same_velocity(const onvif::Vector &a, const onvif::Vector &b) {
  return a.pan == b.pan && a.tilt == b.tilt && a.zoom == b.zoom;
}

}  // namespace

const char *picture_type(const std::string &b) {
  if (b.size() >= 3 && b.compare(0, 3, "\xff\xd8\xff") == 0) return "image/jpeg";
  if (b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "image/png";
  return nullptr;
}

std::string redact(std::string m, const onvif::ClientOptions &o) {
  const auto cut = [&m](const std::string &secret, const char *by) {
    for (size_t at; !secret.empty() && (at = m.find(secret)) != std::string::npos;) {
      m.replace(at, secret.size(), by);
    }
  };
  if (const size_t q = o.url.find('?'); q != std::string::npos) cut(o.url.substr(q + 1), "...");
  // A password of one or two characters would cut up every message; it
  // is in none of them anyway, as the client never writes it.
  if (o.credentials.password.size() >= 3) cut(o.credentials.password, "***");
  return m;
}

std::shared_ptr<DomeConnection> DomeConnection::open(const DomeLinkOptions &options,
                                                     DeviceError *err) {
  onvif::Result<onvif::Client> c = onvif::Client::connect(options.client);
  if (!c) {
    *err = device_error(c.error, options.client, "dome");
    return nullptr;
  }
  std::shared_ptr<DomeConnection> d(new DomeConnection());
  d->opt_ = options;
  d->info_ = c->info();
  std::string why;
  if (!onvif::make_plan(d->info_, options.map, &d->plan_, &why)) {
    *err = DeviceError{422, "dome: " + redact(why, options.client)};
    return nullptr;
  }
  d->cmd_ = std::make_unique<onvif::Client>(std::move(*c.value));
  d->status_ = std::make_unique<onvif::Client>(options.client, d->info_);
  d->snap_ = std::make_unique<onvif::Client>(options.client, d->info_);
  if (onvif::Result<std::string> uri = d->snap_->get_snapshot_uri()) d->snapshot_uri_ = *uri;
  return d;
}

DomeConnection::~DomeConnection() {
  std::lock_guard<std::mutex> lock(cmd_mu_);
  if (jogging_) stop_locked();
}

std::string DomeConnection::lost() {
  std::lock_guard<std::mutex> lock(cmd_mu_);
  return lost_;
}

// After a failed command: the dome is lost for now, and a jog is stopped
// where the dome still answers (the client tries a fresh connection).
DeviceError DomeConnection::failed(const onvif::Error &e, const char *what) {
  const DeviceError r = device_error(e, opt_.client, what);
  lost_ = r.message;
  if (jogging_) {
    jogging_ = false;
    cmd_->stop();
  }
  return r;
}

DeviceError DomeConnection::stop_locked() {
  jogging_ = false;
  const onvif::Status s = cmd_->stop();
  if (!s) return failed(s.error, "Stop");
  lost_.clear();
  return {};
}

DeviceError DomeConnection::stop() {
  std::lock_guard<std::mutex> lock(cmd_mu_);
  return stop_locked();
}

DeviceError DomeConnection::move(double pan_dps, double tilt_dps, double zoom) {
  std::lock_guard<std::mutex> lock(cmd_mu_);
  if (pan_dps == 0 && tilt_dps == 0 && zoom == 0) return stop_locked();
  const onvif::Vector v = onvif::velocity_vector(plan_, opt_.map, pan_dps, tilt_dps, zoom);
  const Clock::time_point now = Clock::now();
  hold_until_ = now + opt_.hold;
  // The same velocity again renews the dome's Timeout before it runs out.
  const auto renew = std::chrono::duration<double>(opt_.move_timeout_s / 2);
  if (jogging_ && same_velocity(v, sent_) && now - sent_at_ < renew) return {};
  double timeout = opt_.move_timeout_s;
  if (!info_.timeout_range.empty()) {
    timeout = std::clamp(timeout, info_.timeout_range.min, info_.timeout_range.max);
  }
  const onvif::Status s = cmd_->continuous_move(v, timeout);
  if (!s) return failed(s.error, "ContinuousMove");
  jogging_ = true;
  sent_ = v;
  sent_at_ = now;
  lost_.clear();
  return {};
}

DeviceError DomeConnection::go_to(int32_t pan, int32_t tilt, int32_t zoom) {
  std::lock_guard<std::mutex> lock(cmd_mu_);
  jogging_ = false;  // an AbsoluteMove ends a ContinuousMove
  const onvif::Status s = cmd_->absolute_move(onvif::position_vector(plan_, opt_.map, pan, tilt, zoom));
  if (!s) return failed(s.error, "AbsoluteMove");
  lost_.clear();
  return {};
}

void DomeConnection::end_stale_move(Clock::time_point now) {
  std::unique_lock<std::mutex> lock(cmd_mu_, std::try_to_lock);
  if (lock.owns_lock() && jogging_ && now >= hold_until_) stop_locked();
}

DeviceError DomeConnection::read(bool settled, DomeReading *out) {
  std::unique_lock<std::mutex> lock(status_mu_, std::try_to_lock);
  if (!lock.owns_lock() && !settled && last_) {
    *out = *last_;
    out->stale = true;
    return {};
  }
  if (!lock.owns_lock()) lock.lock();
  DomeReading r[2];
  for (int i = 0; i < (settled ? 2 : 1); ++i) {
    if (i == 1) std::this_thread::sleep_for(kSettleGap);
    onvif::Result<onvif::PtzStatus> s = status_->get_status();
    std::string why;
    if (!s) return device_error(s.error, opt_.client, "GetStatus");
    if (!onvif::reading_from_status(plan_, opt_.map, info_, *s, &r[i].pan, &r[i].tilt, &r[i].zoom,
                                    &why)) {
      return DeviceError{502, "GetStatus: " + redact(why, opt_.client)};
    }
    r[i].moving = s->move_pantilt == "MOVING" || s->move_zoom == "MOVING";
  }
  if (settled) {
    r[1].moving = r[0].pan != r[1].pan || r[0].tilt != r[1].tilt || r[0].zoom != r[1].zoom;
  }
  DomeReading &now = r[settled ? 1 : 0];
  {
    std::lock_guard<std::mutex> cmd(cmd_mu_);
    if (!settled) now.moving = now.moving || jogging_;
  }
  last_ = now;
  *out = now;
  return {};
}

DeviceError DomeConnection::snapshot(Snapshot *out) {
  if (snapshot_uri_.empty()) return DeviceError{502, "dome: it gave no snapshot address"};
  std::unique_lock<std::mutex> lock(snap_mu_, std::try_to_lock);
  if (!lock.owns_lock()) return DeviceError{503, "dome: a snapshot is already on its way"};
  onvif::Result<std::string> b = snap_->fetch(snapshot_uri_, kSnapshotBytes);
  if (!b) return device_error(b.error, opt_.client, "dome snapshot");
  out->type = picture_type(*b);
  if (out->type == nullptr) return DeviceError{502, "dome snapshot: not a JPEG or PNG picture"};
  out->bytes = std::move(*b.value);
  return {};
}

}  // namespace zelt_tool
