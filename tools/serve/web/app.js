// The calibration workbench of zelt serve. Plain script, no libraries.
//
// Units: picture positions in pixels of the snapshot (x right, y down);
// the pairs keep pan and tilt in tenths of a degree as the library and the
// CSV of `zelt calibrate` do, and show them in degrees. The snapshot never
// leaves the browser; the server gets its size only.
'use strict';

const $ = (id) => document.getElementById(id);
const SVG = 'http://www.w3.org/2000/svg';

const state = {
  w: 0, h: 0,           // picture size, pixels
  scale: 1,             // screen pixels per picture pixel
  pairs: [],            // {x, y, pan, tilt}: pixels, tenths
  pending: null,        // {x, y}: the clicked point waiting for its angles
  selected: -1,         // highlighted pair
  result: null,         // the last calibration (API reply, or an imported result)
  resultSetup: null,    // the setup it was made with
  stale: false,         // pairs or setup changed since
  located: null,        // {rect: [l,t,r,b], text} of the last location
  drag: null,
};

// ---------------------------------------------------------------- helpers

function el(tag, attrs, parent) {
  const e = document.createElementNS(SVG, tag);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(e);
  return e;
}

function num(id) {
  const v = $(id).value.trim();
  return v === '' ? NaN : Number(v);
}

function deg(tenths) { return (tenths / 10).toFixed(1); }

// Pixel -> 1/8192 of the size, as the tool converts it.
function q8192(px, size) {
  const n = px * 8192;
  let q = Math.trunc(n / size);
  if (n > 0 && q * size < n) q++;
  if (n < 0 && q * size > n) q--;
  return q;
}

function pairName(line) { return 'pair ' + (line - 1); }

// The diagnosis names CSV lines (header on line 1): the page names pairs.
function linesToPairs(text) {
  return text.replace(/\blines (\d+) and (\d+)/g,
    (m, a, b) => 'pairs ' + (a - 1) + ' and ' + (b - 1));
}

function download(name, data, type) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([data], { type }));
  a.download = name;
  document.body.appendChild(a);
  a.click();
  setTimeout(() => { URL.revokeObjectURL(a.href); a.remove(); }, 2000);
}

function hexToBytes(hex) {
  const b = new Uint8Array(hex.length / 2);
  for (let i = 0; i < b.length; i++) b[i] = parseInt(hex.substr(2 * i, 2), 16);
  return b;
}

function bytesToHex(bytes) {
  return Array.from(bytes, (v) => v.toString(16).padStart(2, '0')).join('');
}

// The session token the server put in the page: every API call carries it.
const sessionToken = document.querySelector('meta[name="zelt-session"]').content;

async function api(path, body) {
  const r = await fetch(path, {
    method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Zelt-Token': sessionToken },
    body: JSON.stringify(body),
  });
  let j;
  try { j = await r.json(); } catch (e) { j = { error: 'no answer from the server (HTTP ' + r.status + ')' }; }
  if (!r.ok) throw new Error(j.error || 'HTTP ' + r.status);
  return j;
}

// ---------------------------------------------------------------- setup

function setup() {
  const s = {
    model: $('model').value,
    calibration_model: $('cali-model').value,
    master_picture: [state.w, state.h],
    calibration_picture: [num('calib-w'), num('calib-h')],
    zoom_list: $('zoom-list').value.split(',').map((v) => Number(v.trim())),
  };
  if (s.model === 'fisheye') {
    s.lens = {
      cx: num('lens-cx'), cy: num('lens-cy'), cr: num('lens-cr'),
      f1: num('lens-f1'), f2: num('lens-f2'), f3: num('lens-f3'),
    };
  }
  return s;
}

function applySetup(s) {
  $('model').value = s.model;
  $('cali-model').value = s.calibration_model || 'colocated';
  if (s.calibration_picture) [$('calib-w').value, $('calib-h').value] = s.calibration_picture;
  if (s.zoom_list) $('zoom-list').value = s.zoom_list.join(',');
  if (s.lens) {
    for (const k of ['cx', 'cy', 'cr', 'f1', 'f2', 'f3']) {
      if (s.lens[k] !== undefined) $('lens-' + k).value = s.lens[k];
    }
  }
  modelChanged();
}

function modelChanged() {
  $('lens').hidden = $('model').value !== 'fisheye';
  lensChanged();
}

function lensChanged() {
  if (state.w) {
    $('lens-units').textContent = 'In the library\'s units (1/8192 of the picture width, height, ' +
      'height): centre ' + q8192(num('lens-cx'), state.w) + ', ' + q8192(num('lens-cy'), state.h) +
      ', radius ' + q8192(num('lens-cr'), state.h);
  }
  changed();
}

// Pairs or setup changed: the shown fit no longer belongs to them.
function changed() {
  if (state.result && !state.result.imported && !state.stale) {
    state.stale = true;
    showResult();
  }
  draw();
}

// ---------------------------------------------------------------- picture

function openPicture(file) {
  const img = $('picture');
  img.onload = () => {
    const first = state.w === 0;
    state.w = img.naturalWidth;
    state.h = img.naturalHeight;
    $('picture-size').textContent = state.w + ' x ' + state.h + ' pixels';
    $('empty').hidden = true;
    $('canvas').hidden = false;
    $('legend').hidden = false;
    $('overlay').setAttribute('viewBox', '0 0 ' + state.w + ' ' + state.h);
    if (first || !$('lens-cr').value) {
      $('lens-cx').value = Math.round(state.w / 2);
      $('lens-cy').value = Math.round(state.h / 2);
      $('lens-cr').value = Math.round(Math.min(state.w, state.h) / 2);
    }
    layout();
    lensChanged();
    hint();
  };
  img.src = URL.createObjectURL(file);
}

function layout() {
  if (!state.w) return;
  const z = $('zoom').value;
  // Twice for "fit": the scroll bars of the old size may have taken room.
  for (let pass = 0; pass < 2; pass++) {
    const stage = $('stage');
    const availW = stage.clientWidth - 2;
    const availH = window.innerHeight - stage.getBoundingClientRect().top - 50;
    state.scale = z === 'fit' ? Math.min(1, availW / state.w, Math.max(availH, 200) / state.h)
      : Number(z);
    $('picture').style.width = state.w * state.scale + 'px';
    $('picture').style.height = state.h * state.scale + 'px';
  }
  draw();
}

function hint() {
  let t;
  if (!state.w) t = 'Step 1: open a snapshot of the master camera.';
  else if ($('mode').value === 'pair') {
    t = state.pending ? 'Type the dome\'s pan and tilt for the marked point, then Add pair.'
      : 'Step 2: click the spot the dome is centred on.';
  } else if (!state.result || !state.result.bytes) t = 'Calibrate first (step 3), then click to locate.';
  else t = 'Click the picture (or drag a rectangle): the dome\'s pan, tilt and zoom for it.';
  $('hint').textContent = t;
}

// The picture pixel under a pointer event.
function toPicture(e) {
  const svg = $('overlay');
  const p = svg.createSVGPoint();
  p.x = e.clientX;
  p.y = e.clientY;
  const q = p.matrixTransform(svg.getScreenCTM().inverse());
  return { x: q.x, y: q.y };
}

function pixel(v, size) { return Math.max(0, Math.min(size - 1, Math.floor(v))); }

// ---------------------------------------------------------------- drawing

function errorArrows(g, u) {
  const r = state.result;
  if (!r || !r.pairs || state.stale) return;
  let emax = 0;
  for (const p of r.pairs) if (p.error_deg !== null) emax = Math.max(emax, p.error_deg);
  // The largest error is drawn about a tenth of the picture width long.
  const nice = [0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100];
  let unit = 1;
  for (const n of nice) { unit = n; if (n >= emax / 2) break; }
  const perDeg = 0.1 * state.w / (2 * unit);
  $('arrow-scale').textContent = Math.round(unit * perDeg * state.scale) + ' screen pixels = ' + unit + '\u00b0';
  r.pairs.forEach((p, i) => {
    const src = state.pairs[i];
    if (!src || p.pan === null) return;
    let dp = (p.pan - src.pan) / 10;
    if (dp > 180) dp -= 360;
    if (dp < -180) dp += 360;
    const dt = (p.tilt - src.tilt) / 10;
    el('line', {
      x1: src.x, y1: src.y, x2: src.x + dp * perDeg, y2: src.y + dt * perDeg,
      class: 'arrow', stroke: '#d35400', 'stroke-width': 2.5 * u, 'marker-end': 'url(#head)',
    }, g);
  });
}

function draw() {
  const svg = $('overlay');
  if (!state.w) return;
  const u = 1 / state.scale;  // picture pixels per screen pixel
  svg.textContent = '';
  const defs = el('defs', {}, svg);
  const m = el('marker', {
    id: 'head', viewBox: '0 0 10 10', refX: 9, refY: 5, markerWidth: 5, markerHeight: 5,
    orient: 'auto',
  }, defs);
  el('path', { d: 'M0,0L10,5L0,10z', fill: '#d35400' }, m);
  const r = state.result;
  if (r && r.coverage_hull && r.coverage_hull.length >= 3 && !state.stale) {
    el('polygon', {
      points: r.coverage_hull.map((c) => c[0] + ',' + c[1]).join(' '),
      fill: 'rgba(52,152,219,0.18)', stroke: '#3498db', 'stroke-width': u,
    }, svg);
  }
  if ($('model').value === 'fisheye') {
    const cx = num('lens-cx'), cy = num('lens-cy'), cr = num('lens-cr');
    if (isFinite(cx) && isFinite(cy) && cr > 0) {
      el('circle', { cx, cy, r: cr, fill: 'none', stroke: '#16a085', 'stroke-width': 2 * u,
        'stroke-dasharray': 8 * u + ' ' + 5 * u }, svg);
      el('circle', { cx, cy, r: cr, fill: 'none', stroke: 'transparent', 'stroke-width': 14 * u,
        'data-role': 'lens-rim', class: 'grab', style: 'cursor: nwse-resize' }, svg);
      // A handle on the rim, to the right of the centre, for the radius.
      el('rect', { x: cx + cr - 6 * u, y: cy - 6 * u, width: 12 * u, height: 12 * u, fill: '#fff',
        stroke: '#16a085', 'stroke-width': 2 * u, 'data-role': 'lens-rim', style: 'cursor: ew-resize' }, svg);
      el('circle', { cx, cy, r: 8 * u, fill: 'rgba(22,160,133,0.35)', stroke: '#16a085',
        'stroke-width': 2 * u, 'data-role': 'lens-centre', style: 'cursor: move' }, svg);
      const t = el('text', { x: cx + 12 * u, y: cy - 12 * u, 'font-size': 13 * u, fill: '#0e6655' }, svg);
      t.textContent = 'lens centre (' + cx + ', ' + cy + '), radius ' + cr;
    }
  }
  const g = el('g', {}, svg);
  errorArrows(g, u);
  const rp = r && !state.stale && r.pairs ? r.pairs : [];
  state.pairs.forEach((p, i) => {
    const sus = rp[i] && rp[i].suspect;
    if (sus) {
      el('circle', { cx: p.x, cy: p.y, r: 13 * u, fill: 'none', stroke: '#e74c3c', 'stroke-width': 2.5 * u }, svg);
    }
    el('circle', {
      cx: p.x, cy: p.y, r: (i === state.selected ? 7 : 5) * u, fill: sus ? '#e74c3c' : '#1f6fb5',
      stroke: '#fff', 'stroke-width': 1.5 * u, 'data-pair': i, class: sus ? 'pair suspect' : 'pair',
    }, svg);
    const t = el('text', { x: p.x + 8 * u, y: p.y - 8 * u, 'font-size': 13 * u,
      fill: sus ? '#c0392b' : '#123', stroke: '#fff', 'stroke-width': 3 * u, 'paint-order': 'stroke' }, svg);
    t.textContent = String(i + 1);
  });
  if (state.pending) {
    const { x, y } = state.pending;
    el('circle', { cx: x, cy: y, r: 10 * u, fill: 'none', stroke: '#8e44ad', 'stroke-width': 2 * u }, svg);
    el('path', { d: `M${x - 16 * u},${y}h${32 * u}M${x},${y - 16 * u}v${32 * u}`, stroke: '#8e44ad',
      'stroke-width': u }, svg);
  }
  const loc = state.drag && state.drag.rect ? { rect: state.drag.rect } : state.located;
  if (loc) {
    const [l, t, rr, b] = loc.rect;
    if (rr > l || b > t) {
      el('rect', { x: l, y: t, width: rr - l, height: b - t, fill: 'rgba(142,68,173,0.12)',
        stroke: '#8e44ad', 'stroke-width': 2 * u }, svg);
    }
    const x = (l + rr) / 2, y = (t + b) / 2;
    el('path', { d: `M${x - 14 * u},${y}h${28 * u}M${x},${y - 14 * u}v${28 * u}`, stroke: '#fff',
      'stroke-width': 5 * u }, svg);
    el('path', { d: `M${x - 14 * u},${y}h${28 * u}M${x},${y - 14 * u}v${28 * u}`, stroke: '#8e44ad',
      'stroke-width': 2.5 * u }, svg);
    if (loc.text) {
      const tx = el('text', { x: x + 12 * u, y: y + 24 * u, 'font-size': 15 * u, 'font-weight': 600,
        fill: '#4a235a', stroke: '#fff', 'stroke-width': 4 * u, 'paint-order': 'stroke' }, svg);
      tx.textContent = loc.text;
    }
  }
}

// ---------------------------------------------------------------- pointer

function pointerDown(e) {
  if (!state.w || e.button !== 0) return;
  const p = toPicture(e);
  const role = e.target.getAttribute('data-role');
  const pair = e.target.getAttribute('data-pair');
  if (role === 'lens-centre') {
    state.drag = { kind: 'centre', dx: num('lens-cx') - pixel(p.x, state.w),
      dy: num('lens-cy') - pixel(p.y, state.h) };
  } else if (role === 'lens-rim') {
    state.drag = { kind: 'rim' };
  } else if (pair !== null && $('mode').value === 'pair') {
    state.drag = { kind: 'pair', index: Number(pair), moved: false, sx: e.clientX, sy: e.clientY };
  } else {
    state.drag = { kind: 'click', x0: p.x, y0: p.y, sx: e.clientX, sy: e.clientY };
  }
  try { $('overlay').setPointerCapture(e.pointerId); } catch (err) { /* synthetic events */ }
  e.preventDefault();
}

function pointerMove(e) {
  const d = state.drag;
  if (!d) return;
  const p = toPicture(e);
  if (d.kind === 'centre') {
    // Whole pixels: the circle moves by the pixels the pointer moves over.
    $('lens-cx').value = Math.max(0, Math.min(state.w, pixel(p.x, state.w) + d.dx));
    $('lens-cy').value = Math.max(0, Math.min(state.h, pixel(p.y, state.h) + d.dy));
    lensChanged();
  } else if (d.kind === 'rim') {
    const r = Math.hypot(pixel(p.x, state.w) - num('lens-cx'), pixel(p.y, state.h) - num('lens-cy'));
    $('lens-cr').value = Math.max(1, Math.round(r));
    lensChanged();
  } else if (d.kind === 'pair') {
    if (Math.hypot(e.clientX - d.sx, e.clientY - d.sy) > 4) d.moved = true;
    if (d.moved) {
      const q = state.pairs[d.index];
      q.x = pixel(p.x, state.w);
      q.y = pixel(p.y, state.h);
      renderPairs();
      changed();
    }
  } else if (d.kind === 'click' && $('mode').value === 'locate' &&
             Math.hypot(e.clientX - d.sx, e.clientY - d.sy) > 4) {
    d.rect = [pixel(Math.min(d.x0, p.x), state.w), pixel(Math.min(d.y0, p.y), state.h),
      pixel(Math.max(d.x0, p.x), state.w), pixel(Math.max(d.y0, p.y), state.h)];
    draw();
  }
}

function pointerUp(e) {
  const d = state.drag;
  state.drag = null;
  if (!d) return;
  if (d.kind === 'pair' && !d.moved) {
    select(d.index);
  } else if (d.kind === 'click') {
    if (d.rect) {
      locate({ rect: d.rect });
    } else {
      const x = pixel(d.x0, state.w), y = pixel(d.y0, state.h);
      if ($('mode').value === 'locate') locate({ point: [x, y] });
      else pickPoint(x, y);
    }
  }
  draw();
}

function pickPoint(x, y) {
  state.pending = { x, y };
  $('pend-x').value = x;
  $('pend-y').value = y;
  $('pair-error').textContent = '';
  $('pan').focus();
  hint();
}

function select(i) {
  state.selected = state.selected === i ? -1 : i;
  renderPairs();
  draw();
}

// ---------------------------------------------------------------- pairs

function addPair(ev) {
  ev.preventDefault();
  const x = num('pend-x'), y = num('pend-y'), pan = num('pan'), tilt = num('tilt');
  let err = '';
  if (!state.w) err = 'open the snapshot first';
  else if (!Number.isInteger(x) || x < 0 || x >= state.w) err = 'x: click the picture, or type 0..' + (state.w - 1);
  else if (!Number.isInteger(y) || y < 0 || y >= state.h) err = 'y: click the picture, or type 0..' + (state.h - 1);
  else if (!(pan >= 0 && pan <= 360)) err = 'pan: degrees 0..360, as the dome shows it';
  else if (!(tilt >= -90 && tilt <= 90)) err = 'tilt: degrees -90..90, as the dome shows it';
  $('pair-error').textContent = err;
  if (err) return;
  state.pairs.push({ x, y, pan: Math.round(pan * 10), tilt: Math.round(tilt * 10) });
  state.pending = null;
  for (const id of ['pend-x', 'pend-y', 'pan', 'tilt']) $(id).value = '';
  renderPairs();
  changed();
  hint();
}

function renderPairs() {
  const tb = $('pairs').tBodies[0];
  tb.textContent = '';
  const rp = state.result && !state.stale && state.result.pairs ? state.result.pairs : [];
  state.pairs.forEach((p, i) => {
    const tr = tb.insertRow();
    if (rp[i] && rp[i].suspect) tr.className = 'suspect';
    if (i === state.selected) tr.classList.add('selected');
    tr.insertCell().textContent = i + 1;
    const field = (key, shown, parse) => {
      const inp = document.createElement('input');
      inp.type = 'number';
      inp.value = shown;
      inp.step = key === 'x' || key === 'y' ? '1' : '0.1';
      inp.dataset.key = key;
      inp.onchange = () => {
        const v = parse(Number(inp.value));
        if (inp.value.trim() === '' || !isFinite(v)) { inp.value = shown; return; }
        p[key] = v;
        changed();
        renderPairs();
      };
      tr.insertCell().appendChild(inp);
    };
    field('x', p.x, (v) => pixel(v, state.w || 1));
    field('y', p.y, (v) => pixel(v, state.h || 1));
    field('pan', deg(p.pan), (v) => Math.round(Math.max(0, Math.min(360, v)) * 10));
    field('tilt', deg(p.tilt), (v) => Math.round(Math.max(-90, Math.min(90, v)) * 10));
    const e = tr.insertCell();
    e.className = 'err';
    e.textContent = rp[i] && rp[i].error_deg !== null ? rp[i].error_deg.toFixed(2) : '';
    const act = tr.insertCell();
    act.className = 'act';
    const button = (label, title, fn) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.title = title;
      b.onclick = fn;
      act.appendChild(b);
    };
    const move = (to) => () => {
      if (to < 0 || to >= state.pairs.length) return;
      [state.pairs[i], state.pairs[to]] = [state.pairs[to], state.pairs[i]];
      state.selected = -1;
      renderPairs();
      changed();
    };
    button('\u2191', 'move up', move(i - 1));
    button('\u2193', 'move down', move(i + 1));
    button('\u2715', 'delete', () => {
      state.pairs.splice(i, 1);
      state.selected = -1;
      renderPairs();
      changed();
    });
    tr.onclick = (ev) => { if (ev.target === tr.cells[0]) select(i); };
  });
}

function pairsCsv() {
  return 'x,y,pan,tilt\n' + state.pairs.map((p) => [p.x, p.y, p.pan, p.tilt].join(',') + '\n').join('');
}

// The CSV that `zelt calibrate` reads: a header naming x, y, pan, tilt (any
// order), '#' comments, pixels and tenths of a degree.
function importCsv(name, text) {
  const lines = text.split(/\r?\n/);
  let header = null;
  const pairs = [];
  for (let n = 0; n < lines.length; n++) {
    const line = lines[n].trim();
    if (line === '' || line.startsWith('#')) continue;
    const cells = line.split(',').map((c) => c.trim());
    if (!header) {
      header = cells.map((c) => c.toLowerCase());
      for (const k of ['x', 'y', 'pan', 'tilt']) {
        if (!header.includes(k)) throw new Error(name + ':' + (n + 1) + ': no column "' + k + '"');
      }
      continue;
    }
    const v = {};
    for (const k of ['x', 'y', 'pan', 'tilt']) {
      const s = cells[header.indexOf(k)];
      if (s === undefined || s === '' || !isFinite(Number(s))) {
        throw new Error(name + ':' + (n + 1) + ': ' + k + ' is not a number');
      }
      v[k] = Number(s);
    }
    pairs.push({ x: Math.round(v.x), y: Math.round(v.y), pan: Math.round(v.pan), tilt: Math.round(v.tilt) });
  }
  if (!pairs.length) throw new Error(name + ': no point pairs');
  if (pairs.length > 100) throw new Error(name + ': more than 100 point pairs (the library takes 100)');
  return pairs;
}

// ---------------------------------------------------------------- calibration

async function calibrate() {
  if (!state.w) { showMessage('Open the snapshot first: the fit needs the picture size.'); return; }
  if (!state.pairs.length) { showMessage('Add point pairs first (step 2).'); return; }
  const s = setup();
  $('calibrate').disabled = true;
  try {
    const r = await api('/api/calibrate', { setup: s, pairs: state.pairs });
    state.result = r;
    state.resultSetup = s;
    state.stale = false;
    state.located = null;
    clearLocation();
    // Accepted: clicks now check locations; rejected: back to mending pairs.
    $('mode').value = r.accepted ? 'locate' : 'pair';
    state.pending = null;
  } catch (err) {
    state.result = null;
    showMessage(err.message);
  } finally {
    $('calibrate').disabled = false;
  }
  showResult();
  renderPairs();
  draw();
  hint();
}

function showMessage(text) {
  $('verdict').className = 'bad';
  $('verdict').textContent = text;
}

function showResult() {
  const r = state.result;
  const v = $('verdict');
  const ul = $('messages');
  ul.textContent = '';
  $('fit-values').textContent = '';
  $('export-bin').disabled = $('export-json').disabled = !(r && r.bytes && r.json);
  if (!r) { v.textContent = ''; return; }
  const item = (cls, text) => {
    const li = document.createElement('li');
    li.className = cls;
    li.textContent = text;
    ul.appendChild(li);
  };
  if (r.imported) {
    v.className = 'ok';
    v.textContent = 'Imported result: ' + r.model + ', ' + r.size + ' bytes';
  } else if (r.accepted) {
    v.className = 'ok';
    const worst = r.diagnostics.worst_line ? ' (' + pairName(r.diagnostics.worst_line) + ')' : '';
    v.textContent = 'Accepted: pairs located back median ' + r.median_deg.toFixed(3) + '\u00b0, max ' +
      r.max_deg.toFixed(3) + '\u00b0' + worst;
  } else {
    v.className = 'bad';
    v.textContent = 'Rejected: the library does not accept a fit of these pairs.';
  }
  if (state.stale) {
    v.className = 'stale';
    v.textContent += ' \u2014 the pairs or the setup changed since: calibrate again.';
  }
  if (r.ground_plane) {
    const g = r.ground_plane;
    $('fit-values').textContent = 'ground plane: pairs ' + g.rms_deg.toFixed(3) + '\u00b0 rms, ' +
      g.max_deg.toFixed(3) + '\u00b0 max; the dome ' + g.offset_heights.toFixed(2) +
      ' camera heights from it' + (g.plane_taken_level ? '; plane taken level' : '') +
      (g.focal_assumed ? '; focal length assumed' : '');
  } else if (r.pinhole) {
    const p = r.pinhole;
    $('fit-values').textContent = `fx ${p.fx}  fy ${p.fy}  u0 ${p.u0}  v0 ${p.v0}  a0 ${p.a0}  b0 ${p.b0}`;
  } else if (r.matrix) {
    const m = r.matrix.map((x) => (x < 0 ? '' : ' ') + x.toFixed(6));
    $('fit-values').textContent = [0, 3, 6].map((i) => '[' + m.slice(i, i + 3).join(' ') + ']').join('\n');
  }
  const d = r.diagnostics;
  if (!d) return;
  for (const s of d.suspects || []) {
    const names = s.lines.map(pairName).join(' and ');
    const errs = s.error_deg.map((e) => (e === null ? '?' : e.toFixed(2)) + '\u00b0').join(', ');
    item('sus', 'Suspect: without ' + names + ' the fit is accepted (' + errs + ' from the others\' fit).');
  }
  if (!r.accepted && d.suspects && !d.suspects.length && !d.cut_short) {
    item('sus', 'No removal of ' + (d.pairs_of_pairs_tried ? 'one or two pairs' : 'one pair') +
      ' gives an accepted fit: check the camera model, the picture size and the angles.');
  }
  for (const w of d.warnings || []) {
    const who = w.code === 'far-pair' && w.lines.length ? pairName(w.lines[0]) + ': ' : '';
    item('warn', 'Warning: ' + who + linesToPairs(w.message));
  }
  if (d.coverage) item('', 'The pairs cover ' + Math.round(d.coverage.fraction * 100) + '% of the picture (shaded).');
}

async function importResult(files) {
  let json = null, bin = null, name = '';
  for (const f of files) {
    if (f.name.toLowerCase().endsWith('.json')) { json = JSON.parse(await f.text()); name = f.name; }
    else bin = new Uint8Array(await f.arrayBuffer());
  }
  if (!json || !json.setup || typeof json.bytes !== 'string') {
    throw new Error('choose the .json that zelt calibrate wrote (with its .bin, if you like)');
  }
  const bytes = bin ? bytesToHex(bin) : json.bytes;
  const s = json.setup;
  applySetup(s);
  state.result = {
    imported: true, accepted: true, bytes, size: bytes.length / 2, model: s.model,
    pinhole: json.pinhole, matrix: json.matrix ? json.matrix.flat() : undefined,
    ground_plane: json.ground_plane ? {
      rms_deg: json.ground_plane.rms_deg, max_deg: json.ground_plane.max_deg,
      offset_heights: Math.hypot(...json.ground_plane.dome_to_master),
      plane_taken_level: json.ground_plane.flags.includes('plane-taken-level'),
      focal_assumed: json.ground_plane.flags.includes('focal-length-assumed'),
    } : undefined,
  };
  state.resultSetup = {
    model: s.model, calibration_model: s.calibration_model || 'colocated',
    master_picture: s.master_picture, calibration_picture: s.calibration_picture,
    zoom_list: s.zoom_list, lens: s.lens,
  };
  state.stale = false;
  state.located = null;
  clearLocation();
  $('mode').value = 'locate';
  showResult();
  const [w, h] = s.master_picture || [0, 0];
  if (state.w && (w !== state.w || h !== state.h)) {
    showMessage(name + ' is for a ' + w + ' x ' + h + ' picture; the snapshot is ' + state.w + ' x ' + state.h);
  }
  renderPairs();
  draw();
  hint();
}

// ---------------------------------------------------------------- location

function clearLocation() {
  for (const id of ['locate-at', 'locate-pan', 'locate-tilt', 'locate-zoom']) $(id).textContent = '-';
}

async function locate(where) {
  const r = state.result;
  if (!r || !r.bytes) { showMessage('Calibrate first: a location needs an accepted fit.'); return; }
  const body = Object.assign({
    setup: state.resultSetup, bytes: r.bytes, dome_zoom: num('dome-zoom'),
    direction: $('direction').value,
  }, where);
  const rect = where.point ? [where.point[0], where.point[1], where.point[0], where.point[1]] : where.rect;
  $('locate-at').textContent = where.point ? 'point (' + where.point.join(', ') + ')'
    : 'rectangle (' + rect.join(', ') + ')';
  try {
    const l = await api('/api/locate', body);
    $('locate-pan').textContent = deg(l.pan) + '\u00b0 (' + l.pan + ')';
    $('locate-tilt').textContent = deg(l.tilt) + '\u00b0 (' + l.tilt + ')';
    $('locate-zoom').textContent = l.zoom > 0 ? (l.zoom / 10).toFixed(1) + 'x (' + l.zoom + ')'
      : 'none (' + l.zoom + ')';
    state.located = { rect, text: 'pan ' + deg(l.pan) + '\u00b0  tilt ' + deg(l.tilt) + '\u00b0' +
      (l.zoom > 0 ? '  ' + (l.zoom / 10).toFixed(1) + 'x' : '') };
  } catch (err) {
    for (const id of ['locate-pan', 'locate-tilt', 'locate-zoom']) $(id).textContent = '-';
    $('locate-at').textContent += ': ' + err.message;
    state.located = { rect, text: err.message };
  }
  draw();
}

// ---------------------------------------------------------------- wiring

function wire() {
  $('picture-file').onchange = (e) => { if (e.target.files[0]) openPicture(e.target.files[0]); };
  $('model').onchange = modelChanged;
  for (const id of ['lens-cx', 'lens-cy', 'lens-cr', 'lens-f1', 'lens-f2', 'lens-f3']) {
    $(id).oninput = lensChanged;
  }
  for (const id of ['cali-model', 'calib-w', 'calib-h', 'zoom-list']) $(id).onchange = changed;
  $('zoom').onchange = layout;
  $('mode').onchange = () => { state.pending = null; hint(); draw(); };
  window.addEventListener('resize', layout);
  const ov = $('overlay');
  ov.addEventListener('pointerdown', pointerDown);
  ov.addEventListener('pointermove', pointerMove);
  ov.addEventListener('pointerup', pointerUp);
  $('pair-form').onsubmit = addPair;
  $('calibrate').onclick = calibrate;
  $('export-csv').onclick = () => download('pairs.csv', pairsCsv(), 'text/csv');
  $('clear-pairs').onclick = () => {
    if (state.pairs.length && !confirm('Delete all ' + state.pairs.length + ' pairs?')) return;
    state.pairs = [];
    renderPairs();
    changed();
  };
  $('import-csv').onchange = async (e) => {
    const f = e.target.files[0];
    if (!f) return;
    try {
      state.pairs = importCsv(f.name, await f.text());
      state.selected = -1;
      $('pair-error').textContent = '';
      renderPairs();
      changed();
    } catch (err) {
      $('pair-error').textContent = err.message;
    }
    e.target.value = '';
  };
  $('export-bin').onclick = () => download('calibration.bin', hexToBytes(state.result.bytes), 'application/octet-stream');
  $('export-json').onclick = () => download('calibration.json', state.result.json, 'application/json');
  $('import-result').onchange = async (e) => {
    try { await importResult(Array.from(e.target.files)); } catch (err) { showMessage(err.message); }
    e.target.value = '';
  };
  fetch('/api/version', { headers: { 'X-Zelt-Token': sessionToken } }).then((r) => r.json()).then((v) => {
    $('version').textContent = 'library ' + v.library;
  }).catch(() => {});
  modelChanged();
  hint();
}

wire();
