// libFuzzer target: sizing, Init and the configuration record. Each input
// is a sequence of up to 16 operations: init records of every kind
// (refused sizes, null tables, zoom tables from one entry to tens of
// thousands, and size claims up to the int32 range that only CalMemSize may
// see), Init again, SetConfig and GetConfig of whole and patched records,
// SetTrace, null instances and records, blocks that are no instance, Exit.
//
// Besides the checks of every call (harness.h):
//  - CalMemSize refuses exactly the records the interface refuses, and
//    otherwise asks for the fixed layout plus the zoom table rounded up to
//    16 bytes; Init refuses exactly what CalMemSize refuses and uses what it
//    asked for less the alignment slack not taken by the host's address;
//  - GetConfig reports what SetConfig stored: every word copied, the lens
//    circle scaled by the record's own picture size, the preset rows when
//    dw_manual is 0, and words 24 to 27 of the caller's record untouched;
//  - a fresh Init gives the Init values back.
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "harness.h"

using namespace zfuzz;

namespace {

// The fixed part of the block: everything but the zoom table copy.
constexpr int64_t kFixedSize = 16747744 - 32;  // CalMemSize with 8 entries
constexpr int64_t kAlignSlack = 256;
// Zoom tables up to this many entries are real; larger claims only go to
// CalMemSize (and to Init when CalMemSize refuses them).
constexpr int32_t kRealZoom = 1 << 15;

int64_t expected_size(int64_t entries) {
  const int64_t size = kFixedSize + ((entries * 4 + 15) & ~int64_t{15});
  return size > std::numeric_limits<int32_t>::max() ? -1 : size;
}

int32_t wrap_mul_div(int32_t a, int32_t b) {
  const auto prod = static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
  return prod / 8192;
}

// What GetConfig must report after SetConfig(c).
KORAM_TRACK_FS_CONFIG stored(const KORAM_TRACK_FS_CONFIG &c) {
  KORAM_TRACK_FS_CONFIG s = c;
  s.cx = wrap_mul_div(c.cx, c.mimg_width);
  s.cy = wrap_mul_div(c.cy, c.mimg_height);
  s.cr = wrap_mul_div(c.cr, c.mimg_height);
  if (c.dw_manual == 0) {
    struct Dw {
      int32_t type, radius, scale;
    };
    static constexpr Dw kDw[] = {{1, 1200, 1177}, {2, 720, 1331}, {3, 1000, 1250},
                                 {4, 750, 1400},  {100, 250, 2600}};
    s.dw_radius = 3300;
    s.dw_scale = 1024;
    for (const Dw &d : kDw)
      if (d.type == c.dw_type) {
        s.dw_radius = d.radius;
        s.dw_scale = d.scale;
      }
    s.dw_aux_x = s.dw_aux_y = 0;
    struct Pic {
      int32_t type, w, h;
    };
    static constexpr Pic kPic[] = {{0, 1920, 1080}, {1, 1280, 960}, {2, 704, 576}, {3, 1280, 720}};
    s.CW = 704;
    s.CH = 576;
    for (const Pic &p : kPic)
      if (p.type == c.mcam_type) {
        s.CW = p.w;
        s.CH = p.h;
      }
  }
  return s;
}

// GetConfig into a patterned record: words 24 to 27 keep the pattern.
KORAM_TRACK_FS_CONFIG get_patterned(const Instance &in) {
  KORAM_TRACK_FS_CONFIG g = patterned<KORAM_TRACK_FS_CONFIG>();
  count_call();
  if (KORAM_TRACK_FS_GetConfig(in.mem(), &g) != 1) finding("GetConfig refused");
  in.after_call();
  const auto *w = reinterpret_cast<const uint32_t *>(&g);
  for (int k = 24; k <= 27; ++k)
    if (w[k] != 0x5C5C5C5Cu) finding("GetConfig wrote a reserved word");
  return g;
}

void expect_config(const Instance &in, const KORAM_TRACK_FS_CONFIG &want) {
  KORAM_TRACK_FS_CONFIG g = get_patterned(in);
  std::memcpy(&g.reserved24, &want.reserved24, 4 * sizeof(int32_t));
  if (std::memcmp(&g, &want, sizeof g) != 0) finding("GetConfig does not report what was set");
}

struct Model {
  bool open = false;
  KORAM_TRACK_FS_CONFIG cfg{};  // what GetConfig must report
  KORAM_TRACK_FS_CONFIG fresh{};  // the defaults after Init
};

// An init record: sizes from a preset or raw, a zoom table of the chosen
// kind, then CalMemSize and Init with their oracles.
void op_init(Reader &r, Instance &in, Model &mdl, std::vector<int32_t> &zoom) {
  // The table of a record that does not become the instance's is dropped;
  // the open instance keeps reading its own.
  std::vector<int32_t> table;
  KORAM_TRACK_FS_INIT_PARAM p{};
  Instance::set_pictures(r, p);
  if (r.u8() % 4 == 0) {  // a zero or negative picture side
    p.mimg_width = r.i16() % 2 ? -r.u8() : 0;
    if (r.u8() & 1) std::swap(p.mimg_width, p.mimg_height);
  }
  const uint8_t kind = r.u8() % 8;
  int32_t claim;
  size_t real;
  switch (kind) {
    case 0:  // a few thousand entries
      claim = 1 + (r.i16() & 0x0FFF);
      real = size_t(claim);
      break;
    case 1:  // up to the largest real table
      claim = 1 + (r.i32() & (kRealZoom - 1));
      real = size_t(claim);
      break;
    case 2:  // near the largest table the int32 size can report
      claim = static_cast<int32_t>((std::numeric_limits<int32_t>::max() - kFixedSize) / 4 +
                                   r.i8());
      real = 1;
      break;
    case 3:  // any claim
      claim = r.i32();
      real = 1;
      break;
    case 4:  // none, or a negative count
      claim = -r.u8();
      real = 1;
      break;
    default:  // a small table
      claim = 1 + r.u8() % 24;
      real = size_t(claim);
      break;
  }
  table.assign(real, 0);
  for (size_t i = 0; i < real && i < 24; ++i) table[i] = r.count();
  for (size_t i = 24; i < real; ++i) table[i] = int32_t(10 + i);
  p.zoom_list = (r.u8() % 16 == 0) ? nullptr : table.data();
  p.zoom_list_size = claim;

  const bool valid = p.mimg_width > 0 && p.mimg_height > 0 && p.zoom_list != nullptr &&
                     p.zoom_list_size > 0 && expected_size(p.zoom_list_size) > 0;
  // Sizes within a few blocks' alignment of the int32 limit may be refused
  // as well: the refusal bound need not be exact.
  const bool near_limit =
      valid && expected_size(p.zoom_list_size) > std::numeric_limits<int32_t>::max() - 512;
  const KORAM_TRACK_FS_INIT_PARAM before = p;
  count_call();
  const int32_t need = KORAM_TRACK_FS_CalMemSize(&p);
  check_record(p, before, "CalMemSize changed its record");
  if (!valid) {
    if (need != -1) finding("CalMemSize accepted a record it must refuse");
  } else if (need != expected_size(p.zoom_list_size) && !(near_limit && need == -1)) {
    finding("CalMemSize asked for another size than the layout needs");
  }
  if (need == -1) {
    // Init refuses the same record, whatever block it is given.
    if (mdl.open) {
      count_call();
      if (KORAM_TRACK_FS_Init(in.mem(), &p) != -1) finding("Init took a record CalMemSize refused");
      in.after_call();
      check_record(p, before, "Init changed its record");
    }
    return;
  }
  if (real < size_t(claim)) return;  // a claim this host cannot back
  const uint8_t misalign = r.u8();
  if (!in.open(p, misalign)) finding("Init refused what CalMemSize accepted");
  zoom.swap(table);
  const auto at = reinterpret_cast<uintptr_t>(in.mem());
  const int64_t gap = (16 - int64_t(at & 15)) & 15;
  if (in.used() != need - kAlignSlack + gap) finding("Init used another size than the layout");
  mdl.open = true;
  mdl.fresh = get_patterned(in);
  const KORAM_TRACK_FS_CONFIG &f = mdl.fresh;
  if (f.mimg_width != p.mimg_width || f.mimg_height != p.mimg_height ||
      f.himg_width != p.himg_width || f.himg_height != p.himg_height || f.zoom_mode != 2 ||
      f.mcam_type != 0 || f.CW != 1280 || f.CH != 960 || f.hfov != 60 || f.dw_manual != 1 ||
      f.cx != 0 || f.cr != 0 || f.hcam_way != 300 || f.hcam_wmul != 10)
    finding("a fresh instance lacks its defaults");
  mdl.cfg = f;
}

void op_set(Reader &r, const Instance &in, Model &mdl, bool whole) {
  KORAM_TRACK_FS_CONFIG c = mdl.cfg;
  // A record read back and handed over again, with chosen words changed.
  auto *w = reinterpret_cast<int32_t *>(&c);
  if (whole) {
    for (size_t i = 0; i < sizeof c / 4; ++i) w[i] = r.i32();
  } else {
    const uint8_t n = r.u8() % 6;
    for (uint8_t k = 0; k < n; ++k) {
      const uint8_t at = r.u8() % (sizeof c / 4);
      w[at] = r.count();
    }
  }
  in.set_config(c);
  mdl.cfg = stored(c);
  std::memset(&mdl.cfg.reserved24, 0, 4 * sizeof(int32_t));
  expect_config(in, mdl.cfg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Instance in;
  Reader r(data, size);
  Model mdl;
  std::vector<int32_t> zoom;
  for (int ops = 0; ops < 16 && !r.empty(); ++ops) {
    const uint8_t op = r.u8() % 10;
    if (!mdl.open && op != 0) {
      // Until an instance exists only the init records and the nulls run.
      if (op == 7) {
        count_call(2);
        if (KORAM_TRACK_FS_CalMemSize(nullptr) != -1) finding("CalMemSize took a null record");
        if (KORAM_TRACK_FS_Exit() != 1) finding("Exit did not return 1");
      }
      continue;
    }
    switch (op) {
      case 0:
        op_init(r, in, mdl, zoom);
        break;
      case 1:
        op_set(r, in, mdl, true);
        break;
      case 2:
      case 3:
        op_set(r, in, mdl, false);
        break;
      case 4:
        expect_config(in, mdl.cfg);
        break;
      case 5: {  // Init again: the defaults come back
        count_call();
        const int32_t used = KORAM_TRACK_FS_Init(in.mem(), &in.param());
        if (used != in.used()) finding("a second Init gave another size");
        in.after_call();
        mdl.cfg = mdl.fresh;
        expect_config(in, mdl.cfg);
        break;
      }
      case 6:
        count_call();
        if (KORAM_TRACK_FS_Exit() != 1) finding("Exit did not return 1");
        expect_config(in, mdl.cfg);
        break;
      case 7:
        null_call(r, in);
        expect_config(in, mdl.cfg);
        break;
      case 8:
        checked_set_trace(r, in.mem(), &in);
        expect_config(in, mdl.cfg);
        break;
      default:
        not_an_instance(r, in);
        expect_config(in, mdl.cfg);
        break;
    }
  }
  return 0;
}
