// zelt follow's frame loop and its JSON lines input (what they do:
// follow.h).
#include "follow/follow.h"

#include <chrono>
#include <deque>
#include <map>
#include <thread>

#include "common/json.h"
#include "common/setup.h"

namespace zelt_tool {

std::atomic<bool> g_follow_interrupted{false};

namespace {

constexpr size_t kMaxLine = 64 * 1024;

bool read_object(const Json &j, RecordedFrame *f, std::string *error) {
  const auto id = j.find("id");
  const auto rect = j.find("rect");
  if (id == j.end() || !id->is_number_integer() || rect == j.end() || !rect->is_array() ||
      rect->size() != 4) {
    *error = "an object needs \"id\" (an integer) and \"rect\" ([left, top, right, bottom])";
    return false;
  }
  const long long idv = id->get<long long>();
  if (idv < INT32_MIN || idv > INT32_MAX) {
    *error = "\"id\" does not fit 32 bits";
    return false;
  }
  int32_t r[4];
  for (size_t i = 0; i < 4; ++i) {
    const Json &v = (*rect)[i];
    if (!v.is_number_integer() || v.get<long long>() < -32768 || v.get<long long>() > 32767) {
      *error = "\"rect\" holds four integers in 1/1024 of the picture (-32768..32767)";
      return false;
    }
    r[i] = static_cast<int32_t>(v.get<long long>());
  }
  if (f->objects.size() >= KORAM_TRACK_FS_MAX_OBJECTS) {
    *error = "more than " + std::to_string(KORAM_TRACK_FS_MAX_OBJECTS) + " objects in a frame";
    return false;
  }
  zelt::TrackObject o;
  o.id = static_cast<int32_t>(idv);
  o.rect.ul.x = int16_t(r[0]), o.rect.ul.y = int16_t(r[1]);
  o.rect.lr.x = int16_t(r[2]), o.rect.lr.y = int16_t(r[3]);
  const auto fl = j.find("followed");
  if (fl != j.end() && fl->is_boolean() && fl->get<bool>()) f->followed = int32_t(f->objects.size());
  f->objects.push_back(o);
  return true;
}

}  // namespace

bool JsonFrames::parse(const std::string &line, RecordedFrame *f, bool *whole, std::string *error) {
  Json j;
  std::string err;
  if (!parse_json(line, &j, &err) || !j.is_object()) {
    *error = err.empty() ? "not a JSON object" : err;
    return false;
  }
  const auto fr = j.find("frame");
  if (fr == j.end() || !fr->is_number_integer()) {
    *error = "\"frame\" (an integer) is missing";
    return false;
  }
  *f = RecordedFrame{};
  f->line = line_;
  f->frame = fr->get<int64_t>();
  *whole = j.contains("objects") || !j.contains("id");
  if (const auto objs = j.find("objects"); objs != j.end()) {
    if (!objs->is_array()) {
      *error = "\"objects\" is not an array";
      return false;
    }
    for (const Json &o : *objs) {
      if (!read_object(o, f, error)) return false;
    }
  } else if (j.contains("id") && !read_object(j, f, error)) {
    return false;
  }
  return true;
}

namespace {

// One line, read no further than one byte past the limit (the rest of a
// longer one is never kept).
bool read_line(std::istream &in, std::string *line) {
  line->clear();
  int c;
  while ((c = in.get()) != EOF) {
    if (c == '\n') return true;
    if (line->size() <= kMaxLine) line->push_back(static_cast<char>(c));
  }
  return !line->empty();
}

// A lone object is the followed one when no line said otherwise.
bool finish(RecordedFrame *f) {
  if (f->followed < 0 && f->objects.size() == 1) f->followed = 0;
  return true;
}

}  // namespace

bool JsonFrames::next(RecordedFrame *f, std::string *error) {
  error->clear();
  bool have = false;
  if (have_held_) {
    *f = held_;
    have = true;
    have_held_ = false;
    if (held_whole_) return finish(f);
  }
  for (std::string line; read_line(in_, &line);) {
    ++line_;
    if (line.size() > kMaxLine) {
      *error = "line " + std::to_string(line_) + ": longer than 64 KB";
      return false;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    RecordedFrame g;
    bool whole;
    if (!parse(line, &g, &whole, error)) {
      *error = "line " + std::to_string(line_) + ": " + *error;
      return false;
    }
    if (have && (g.frame != f->frame || whole)) {
      held_ = g, held_whole_ = whole, have_held_ = true;  // the next frame begins
      break;
    }
    if (have) {  // another object of the same frame
      for (const zelt::TrackObject &o : g.objects) {
        if (g.followed >= 0) f->followed = int32_t(f->objects.size());
        f->objects.push_back(o);
      }
      if (f->objects.size() > KORAM_TRACK_FS_MAX_OBJECTS) {
        *error = "line " + std::to_string(line_) + ": more than 64 objects in a frame";
        return false;
      }
      continue;
    }
    *f = g;
    have = true;
    if (whole) return finish(f);
  }
  return have && finish(f);
}

bool follow_frames(zelt::Instance &inst, const zelt::Calibration &cal,
                   const std::function<bool(RecordedFrame *, std::string *)> &next, bool paced,
                   bool smoothing, DomeLink &link, double fps, FollowFigures *out,
                   std::string *error) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  std::map<int32_t, std::deque<KORAM_TRACK_FS_RECT>> hist;
  zelt::DomeReading reading;
  for (int64_t k = 0;; ++k) {
    RecordedFrame f;
    if (!next(&f, error)) {
      if (!error->empty()) return false;
      break;
    }
    if (paced) std::this_thread::sleep_until(t0 + std::chrono::duration<double>(k / fps));
    if (g_follow_interrupted) {
      out->stop_reason = "interrupted";
      break;
    }
    if (link.failed(&out->stop_reason)) break;
    // Each object's rectangles of this and the earlier frames, newest first.
    std::map<int32_t, std::deque<KORAM_TRACK_FS_RECT>> now;
    for (const zelt::TrackObject &o : f.objects) {
      std::deque<KORAM_TRACK_FS_RECT> &h = now[o.id];
      if (const auto it = hist.find(o.id); it != hist.end()) h = std::move(it->second);
      h.push_front(o.rect);
      if (h.size() > kHistoryCap) h.pop_back();
    }
    hist.swap(now);
    zelt::TrackFrame tf;
    tf.objects = f.objects;
    tf.followed = f.followed;
    tf.smoothing = smoothing;
    link.reading(&reading);
    tf.dome = reading;
    if (f.objects.size() == 1) tf.history.assign(hist[f.objects[0].id].begin(), hist[f.objects[0].id].end());
    zelt::Result<zelt::TrackCommand> c = inst.track(cal, tf);
    if (!c) {
      *error = "frame " + std::to_string(f.frame) + ": " + c.error().message;
      return false;
    }
    link.command(f.frame, c.value());
    ++out->frames;
  }
  return true;
}

}  // namespace zelt_tool
