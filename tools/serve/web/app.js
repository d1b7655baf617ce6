// The calibration workbench of zelt serve: the master picture, the pairs,
// the fit and its checks. Plain script, no libraries; util.js, project.js
// and devices.js come first.
//
// Units: picture positions in pixels of the snapshot (x right, y down);
// the pairs keep pan and tilt in tenths of a degree as the library and the
// CSV of `zelt calibrate` do, and show them in degrees. The snapshot never
// leaves the browser; the server gets its size only.
//
// Every edit changes project.doc and then calls commit(): the step can be
// undone, and the work is kept (project.js). What is not the work (the
// view, a pending point, the last location) lives in `ui`.
'use strict';

const ui = {
  scale: 1,          // screen pixels per picture pixel
  pictureId: null,   // the picture shown
  pictureBlob: null,
  pending: null,     // {x, y}: a clicked point waiting for typed angles
  selected: -1,      // highlighted pair
  located: null,     // {rect: [l,t,r,b], text} of the last location
  drag: null,
  toastTimer: null,
};

const doc = () => project.doc;
const pic = () => project.doc.picture || { w: 0, h: 0 };

// ---------------------------------------------------------------- messages

function showError(text) {
  $('pair-error').textContent = text;
}

// A new action starts: what the last one complained of no longer holds.
function clearErrors() {
  $('pair-error').textContent = '';
  $('setup-error').textContent = '';
  if ($('verdict').classList.contains('error')) showResult();
}

// A note at the foot of the picture, with Undo for the edit it reports.
function toast(text, undoable = true) {
  $('toast-text').textContent = text;
  $('toast-undo').hidden = !undoable;
  $('toast').hidden = false;
  clearTimeout(ui.toastTimer);
  ui.toastTimer = setTimeout(() => { $('toast').hidden = true; }, 8000);
}

function doUndo() {
  const label = undo();
  if (label) toast('Undone: ' + label + '.', false);
}

function doRedo() {
  const label = redo();
  if (label) toast('Redone: ' + label + '.', false);
}

// ---------------------------------------------------------------- setup

const SIZE_FIELDS = [
  ['calib', 'calibration_picture', 'calibration picture'],
  ['dome', 'dome_picture', 'dome picture'],
  ['track', 'tracking_picture', 'tracking picture'],
];
const LENS_KEYS = ['cx', 'cy', 'cr', 'f1', 'f2', 'f3'];

function renderSetup() {
  const s = doc().setup;
  $('model').value = s.model;
  $('cali-model').value = s.calibration_model;
  $('pan-direction').value = s.pan_direction || 'ccw';
  $('tilt-sign').value = s.tilt_sign || 'down';
  for (const [id, key] of SIZE_FIELDS) [$(id + '-w').value, $(id + '-h').value] = s[key];
  $('zoom-list').value = s.zoom_list.join(',');
  $('dome-hfov').value = s.dome_hfov > 0 ? deg(s.dome_hfov) : '';
  for (const k of LENS_KEYS) $('lens-' + k).value = s.lens[k];
  $('lens').hidden = s.model !== 'fisheye';
  const p = doc().picture;
  $('picture-size').textContent = p ? p.w + ' x ' + p.h + ' pixels (' + p.name + ')' : 'none';
  $('lens-units').textContent = p ? 'In the library\'s units (1/8192 of the picture width, height, ' +
    'height): centre ' + q8192(s.lens.cx, p.w) + ', ' + q8192(s.lens.cy, p.h) + ', radius ' +
    q8192(s.lens.cr, p.h) : '';
  $('setup-summary').textContent = '(' + (s.model === 'fisheye' ? 'fisheye' : 'ordinary lens') +
    (s.calibration_model === 'ground-plane' ? ', ground-plane model' : '') + ')';
}

// The setup's dome angles and the connected dome's (the library's, through
// its mapping) turn into each other the same way: the pan mirrored for a
// clockwise dome, the tilt negated for one whose tilt grows upward.
function turnAngles(pan, tilt) {
  const s = doc().setup;
  return {
    pan: s.pan_direction === 'cw' ? ((3600 - pan) % 3600 + 3600) % 3600 : pan,
    tilt: s.tilt_sign === 'up' ? -tilt : tilt,
  };
}

// The setup as the API takes it (the lens for a fisheye only).
function requestSetup() {
  const s = doc().setup, p = pic();
  const r = {
    model: s.model, calibration_model: s.calibration_model, master_picture: [p.w, p.h],
    pan_direction: s.pan_direction || 'ccw', tilt_sign: s.tilt_sign || 'down',
    calibration_picture: s.calibration_picture,
    dome_picture: s.dome_picture, tracking_picture: s.tracking_picture, zoom_list: s.zoom_list,
  };
  if (s.model === 'fisheye') r.lens = Object.assign({}, s.lens);
  if (s.dome_hfov > 0) r.dome_hfov = s.dome_hfov;
  return r;
}

// The pairs or the setup changed: the fit shown no longer belongs to them.
function markStale() {
  if (doc().result) doc().stale = true;
}

function setupEdited(label) {
  markStale();
  commit(label);
  renderAll();
}

// A setup field changed: read it as typed, refuse it with a message (and
// show the value kept) when it is not right.
function setupFieldChanged(e) {
  clearErrors();
  const id = e.target.id, s = doc().setup;
  const fail = (msg) => { $('setup-error').textContent = msg; renderSetup(); };
  if (id === 'model') {
    s.model = e.target.value;
    if (s.model === 'fisheye' && !(s.lens.cr > 0)) fitLens();
    return setupEdited('the camera model');
  }
  if (id === 'cali-model') {
    s.calibration_model = e.target.value;
    return setupEdited('the calibration model');
  }
  if (id === 'pan-direction' || id === 'tilt-sign') {
    s[id === 'pan-direction' ? 'pan_direction' : 'tilt_sign'] = e.target.value;
    return setupEdited('the dome\'s angles');
  }
  if (id === 'zoom-list') {
    const parts = e.target.value.split(/[\s,;]+/).filter((x) => x);
    const list = [];
    for (const t of parts) {
      const v = readNumber(t, 'dome zoom list', { lo: 1, hi: 10000, integer: true });
      if (v.error) return fail(v.error + ' (tenths, separated by commas)');
      list.push(v.value);
    }
    if (!list.length || list.length > 64) return fail('dome zoom list: 1 to 64 zooms in tenths');
    s.zoom_list = list;
    return setupEdited('the dome zoom list');
  }
  if (id === 'dome-hfov') {
    // Degrees as typed, kept in tenths as the tool's --dome-hfov keeps them.
    const t = e.target.value.trim();
    const v = t === '' ? { value: 0 } : readNumber(t, 'dome field of view', { lo: 0.1, hi: 360 });
    if (v.error) return fail(v.error + ' (degrees at zoom 1; empty: the library\'s 6)');
    s.dome_hfov = Math.round(v.value * 10);
    return setupEdited('the dome\'s field of view');
  }
  for (const [f, key, what] of SIZE_FIELDS) {
    if (id !== f + '-w' && id !== f + '-h') continue;
    const v = readNumber(e.target.value, what, { lo: 1, hi: 8192, integer: true });
    if (v.error) return fail(v.error);
    s[key][id.endsWith('-w') ? 0 : 1] = v.value;
    if (f !== 'calib') doc().sizesAsked = true;
    return setupEdited('the ' + what);
  }
  const k = id.replace('lens-', '');
  const lim = k[0] === 'f' ? 10000000 : 8192;
  const v = readNumber(e.target.value, 'lens ' + k, { lo: k[0] === 'f' ? -lim : 0, hi: lim, integer: true });
  if (v.error) return fail(v.error);
  s.lens[k] = v.value;
  return setupEdited('the lens ' + k);
}

// The lens circle fitted to the picture: centred, as large as fits.
function fitLens() {
  const p = pic(), l = doc().setup.lens;
  if (!p.w) return;
  l.cx = Math.round(p.w / 2);
  l.cy = Math.round(p.h / 2);
  l.cr = Math.round(Math.min(p.w, p.h) / 2);
  doc().lensFor = [p.w, p.h];
}

// ---------------------------------------------------------------- picture

function imageSize(blob) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    const url = URL.createObjectURL(blob);
    img.onload = () => { URL.revokeObjectURL(url); resolve([img.naturalWidth, img.naturalHeight]); };
    img.onerror = () => { URL.revokeObjectURL(url); reject(new Error('not a picture this browser can show')); };
    img.src = url;
  });
}

function showPicture(blob, id) {
  ui.pictureBlob = blob;
  ui.pictureId = id;
  const img = $('picture');
  if (img.src.startsWith('blob:')) URL.revokeObjectURL(img.src);
  img.onload = () => layout();
  img.src = URL.createObjectURL(blob);
  $('empty').hidden = true;
  $('canvas').hidden = false;
  $('legend').hidden = false;
}

// A picture opened, dropped, pasted or taken from the camera. With pairs
// or a fit there, the user says whether they stay (the same view of the
// same camera) or go; the lens circle is fitted to the new picture unless
// it was set for one of this size.
async function newPicture(blob, name) {
  clearErrors();
  let w, h;
  try { [w, h] = await imageSize(blob); } catch (e) { showError(name + ': ' + e.message); return; }
  const d = doc(), old = d.picture;
  let keep = true;
  if (d.pairs.length || d.result) {
    const n = d.pairs.length;
    const a = await ask('A new picture: ' + name + ', ' + w + ' x ' + h + '. Keep the ' + n + ' pair' +
      (n === 1 ? '' : 's') + (d.result ? ' and the fit' : '') + '? Keep them when the camera has not ' +
      'moved; start afresh for another camera or another view.',
      [{ label: 'Keep the pairs', value: 'keep' }, { label: 'Start afresh', value: 'fresh' },
        { label: 'Cancel', value: 'cancel' }]);
    if (a.value !== 'keep' && a.value !== 'fresh') return;
    keep = a.value === 'keep';
  }
  const resized = old && (old.w !== w || old.h !== h);
  if (!keep) {
    Object.assign(d, { pairs: [], result: null, resultSetup: null, stale: false });
  } else if (resized) {
    // The same view at another resolution: the points scale with it.
    for (const p of d.pairs) {
      p.x = Math.min(w - 1, Math.round(p.x * w / old.w));
      p.y = Math.min(h - 1, Math.round(p.y * h / old.h));
    }
    markStale();
  }
  const id = newPictureId();
  d.picture = { id, name, w, h };
  const lensFits = d.lensFor && d.lensFor[0] === w && d.lensFor[1] === h;
  if (!keep || !lensFits) fitLens();
  try { await storePicture(id, blob); } catch (e) { toast('This browser did not keep the picture: ' + e.message, false); }
  showPicture(blob, id);
  commit('the new picture ' + name);
  renderAll();
  camerasReady();
}

function layout() {
  const p = pic();
  if (!p.w) return;
  const z = $('zoom').value;
  // Twice for "fit": the scroll bars of the old size may have taken room.
  for (let pass = 0; pass < 2; pass++) {
    const stage = $('stage');
    const availW = stage.clientWidth - 2;
    const availH = stage.clientHeight - 2;
    ui.scale = z === 'fit' ? Math.min(1, availW / p.w, Math.max(availH, 200) / p.h) : Number(z);
    $('picture').style.width = p.w * ui.scale + 'px';
    $('picture').style.height = p.h * ui.scale + 'px';
  }
  $('overlay').setAttribute('viewBox', '0 0 ' + p.w + ' ' + p.h);
  draw();
}

function modeIsPair() { return $('mode').value === 'pair'; }

function hint() {
  const r = doc().result;
  let t;
  if (!doc().picture) t = 'Step 1: take or open a snapshot of the master camera.';
  else if (modeIsPair()) {
    if (dome.connected) t = 'Centre the dome\'s cross on a spot of the ground (arrow keys), then click the spot here.';
    else if (ui.pending) t = 'Type the dome\'s pan and tilt for the marked point, then Add pair.';
    else if (r && r.accepted && !doc().stale) t = 'The fit is accepted: choose "sends the dome there" to check it.';
    else t = 'Click a spot the dome is centred on, then type its angles (or connect the dome in step 1).';
  } else if (!r || !r.bytes) t = 'Calibrate first (the button at the bottom right), then click to check.';
  else if (dome.connected) t = 'Click the picture (or drag a rectangle): the dome goes there.';
  else t = 'Click the picture (or drag a rectangle): the dome\'s pan, tilt and zoom for it.';
  $('hint').textContent = t;
  $('mode').options[1].textContent = dome.connected ? 'sends the dome there' : 'locates it';
  $('pairs-how').hidden = !dome.connected;
}

// The picture pixel under a pointer event.
function toPicture(e) {
  const svg = $('overlay');
  const q = new DOMPoint(e.clientX, e.clientY).matrixTransform(svg.getScreenCTM().inverse());
  return { x: q.x, y: q.y };
}

function pixel(v, size) { return Math.max(0, Math.min(size - 1, Math.floor(v))); }

// ---------------------------------------------------------------- drawing

function errorArrows(g, u) {
  const r = doc().result;
  if (!r || !r.pairs || doc().stale) return;
  let emax = 0;
  for (const p of r.pairs) if (p.error_deg !== null) emax = Math.max(emax, p.error_deg);
  // The largest error is drawn about a tenth of the picture width long.
  const nice = [0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100];
  let unit = 1;
  for (const n of nice) { unit = n; if (n >= emax / 2) break; }
  const perDeg = 0.1 * pic().w / (2 * unit);
  $('arrow-scale').textContent = Math.round(unit * perDeg * ui.scale) + ' screen pixels = ' + unit + '\u00b0';
  r.pairs.forEach((p, i) => {
    const src = doc().pairs[i];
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

function drawLens(svg, u) {
  const { cx, cy, cr } = doc().setup.lens;
  if (!(cr > 0)) return;
  el('circle', { cx, cy, r: cr, fill: 'none', stroke: '#16a085', 'stroke-width': 2 * u,
    'stroke-dasharray': 8 * u + ' ' + 5 * u }, svg);
  el('circle', { cx, cy, r: cr, fill: 'none', stroke: 'transparent', 'stroke-width': 14 * u,
    'data-role': 'lens-rim', style: 'cursor: nwse-resize' }, svg);
  // A handle on the rim, to the right of the centre, for the radius.
  el('rect', { x: cx + cr - 6 * u, y: cy - 6 * u, width: 12 * u, height: 12 * u, fill: '#fff',
    stroke: '#16a085', 'stroke-width': 2 * u, 'data-role': 'lens-rim', style: 'cursor: ew-resize' }, svg);
  el('circle', { cx, cy, r: 8 * u, fill: 'rgba(22,160,133,0.35)', stroke: '#16a085',
    'stroke-width': 2 * u, 'data-role': 'lens-centre', style: 'cursor: move' }, svg);
  const t = el('text', { x: cx + 12 * u, y: cy - 12 * u, 'font-size': 13 * u, fill: '#0e6655' }, svg);
  t.textContent = 'lens centre (' + cx + ', ' + cy + '), radius ' + cr;
}

function drawPairs(svg, u) {
  const r = doc().result;
  const rp = r && !doc().stale && r.pairs ? r.pairs : [];
  doc().pairs.forEach((p, i) => {
    const sus = rp[i] && rp[i].suspect;
    if (sus) {
      el('circle', { cx: p.x, cy: p.y, r: 13 * u, fill: 'none', stroke: '#e74c3c', 'stroke-width': 2.5 * u }, svg);
    }
    el('circle', {
      cx: p.x, cy: p.y, r: (i === ui.selected ? 7 : 5) * u, fill: sus ? '#e74c3c' : '#1f6fb5',
      stroke: '#fff', 'stroke-width': 1.5 * u, 'data-pair': i, class: sus ? 'pair suspect' : 'pair',
    }, svg);
    const t = el('text', { x: p.x + 8 * u, y: p.y - 8 * u, 'font-size': 13 * u,
      fill: sus ? '#c0392b' : '#123', stroke: '#fff', 'stroke-width': 3 * u, 'paint-order': 'stroke' }, svg);
    t.textContent = String(i + 1);
  });
}

function cross(svg, x, y, u, size, colour) {
  const d = `M${x - size * u},${y}h${2 * size * u}M${x},${y - size * u}v${2 * size * u}`;
  el('path', { d, stroke: '#fff', 'stroke-width': 5 * u }, svg);
  el('path', { d, stroke: colour, 'stroke-width': 2.5 * u }, svg);
}

function drawLocation(svg, u) {
  const loc = ui.drag && ui.drag.rect ? { rect: ui.drag.rect } : ui.located;
  if (!loc) return;
  const [l, t, rr, b] = loc.rect;
  if (rr > l || b > t) {
    el('rect', { x: l, y: t, width: rr - l, height: b - t, fill: 'rgba(142,68,173,0.12)',
      stroke: '#8e44ad', 'stroke-width': 2 * u }, svg);
  }
  const x = (l + rr) / 2, y = (t + b) / 2;
  cross(svg, x, y, u, 14, '#8e44ad');
  if (loc.text) {
    const tx = el('text', { x: x + 12 * u, y: y + 24 * u, 'font-size': 15 * u, 'font-weight': 600,
      fill: '#4a235a', stroke: '#fff', 'stroke-width': 4 * u, 'paint-order': 'stroke' }, svg);
    tx.textContent = loc.text;
  }
}

function draw() {
  const svg = $('overlay');
  if (!pic().w) return;
  const u = 1 / ui.scale;  // picture pixels per screen pixel
  svg.textContent = '';
  const defs = el('defs', {}, svg);
  const m = el('marker', {
    id: 'head', viewBox: '0 0 10 10', refX: 9, refY: 5, markerWidth: 5, markerHeight: 5,
    orient: 'auto',
  }, defs);
  el('path', { d: 'M0,0L10,5L0,10z', fill: '#d35400' }, m);
  const r = doc().result;
  if (r && r.coverage_hull && r.coverage_hull.length >= 3 && !doc().stale) {
    el('polygon', {
      points: r.coverage_hull.map((c) => c[0] + ',' + c[1]).join(' '),
      fill: 'rgba(52,152,219,0.18)', stroke: '#3498db', 'stroke-width': u,
    }, svg);
  }
  if (doc().setup.model === 'fisheye') drawLens(svg, u);
  errorArrows(el('g', {}, svg), u);
  drawPairs(svg, u);
  if (ui.pending) {
    el('circle', { cx: ui.pending.x, cy: ui.pending.y, r: 10 * u, fill: 'none', stroke: '#8e44ad', 'stroke-width': 2 * u }, svg);
    cross(svg, ui.pending.x, ui.pending.y, u, 16, '#8e44ad');
  }
  drawLocation(svg, u);
}

// ---------------------------------------------------------------- pointer

function pointerDown(e) {
  if (!pic().w || e.button !== 0) return;
  clearErrors();
  const p = toPicture(e), l = doc().setup.lens;
  const role = e.target.getAttribute('data-role');
  const pair = e.target.getAttribute('data-pair');
  if (role === 'lens-centre') {
    ui.drag = { kind: 'centre', dx: l.cx - pixel(p.x, pic().w), dy: l.cy - pixel(p.y, pic().h) };
  } else if (role === 'lens-rim') {
    ui.drag = { kind: 'rim' };
  } else if (pair !== null && modeIsPair()) {
    ui.drag = { kind: 'pair', index: Number(pair), moved: false, sx: e.clientX, sy: e.clientY };
  } else {
    ui.drag = { kind: 'click', x0: p.x, y0: p.y, sx: e.clientX, sy: e.clientY };
  }
  try { $('overlay').setPointerCapture(e.pointerId); } catch (err) { /* synthetic events */ }
  e.preventDefault();
}

function pointerMove(e) {
  const d = ui.drag;
  if (!d) return;
  const p = toPicture(e), w = pic().w, h = pic().h, l = doc().setup.lens;
  const far = Math.hypot(e.clientX - (d.sx || 0), e.clientY - (d.sy || 0)) > 4;
  if (d.kind === 'centre') {
    // Whole pixels: the circle moves by the pixels the pointer moves over.
    l.cx = Math.max(0, Math.min(w, pixel(p.x, w) + d.dx));
    l.cy = Math.max(0, Math.min(h, pixel(p.y, h) + d.dy));
    d.moved = true;
  } else if (d.kind === 'rim') {
    l.cr = Math.max(1, Math.round(Math.hypot(pixel(p.x, w) - l.cx, pixel(p.y, h) - l.cy)));
    d.moved = true;
  } else if (d.kind === 'pair' && (d.moved || far)) {
    d.moved = true;
    const q = doc().pairs[d.index];
    q.x = pixel(p.x, w);
    q.y = pixel(p.y, h);
    renderPairs();
  } else if (d.kind === 'click' && !modeIsPair() && far) {
    d.rect = [pixel(Math.min(d.x0, p.x), w), pixel(Math.min(d.y0, p.y), h),
      pixel(Math.max(d.x0, p.x), w), pixel(Math.max(d.y0, p.y), h)];
  }
  if (d.kind === 'centre' || d.kind === 'rim') renderSetup();
  draw();
}

function pointerUp() {
  const d = ui.drag;
  ui.drag = null;
  if (!d) return;
  if ((d.kind === 'centre' || d.kind === 'rim') && d.moved) {
    doc().lensFor = [pic().w, pic().h];
    setupEdited(d.kind === 'centre' ? 'moving the lens circle' : 'resizing the lens circle');
  } else if (d.kind === 'pair') {
    if (d.moved) {
      markStale();
      commit('moving pair ' + (d.index + 1));
      renderAll();
    } else select(d.index);
  } else if (d.kind === 'click') {
    if (d.rect) locate({ rect: d.rect });
    else {
      const x = pixel(d.x0, pic().w), y = pixel(d.y0, pic().h);
      if (modeIsPair()) pickPoint(x, y);
      else locate({ point: [x, y] });
    }
  }
  draw();
}

// A click in pair mode: with the dome connected, a pair at once with the
// dome's angles; without it, a point waiting for typed angles.
async function pickPoint(x, y) {
  if (dome.connected) {
    try {
      const d = await domeAngles();
      const r = turnAngles(d.pan, d.tilt);
      addPair({ x, y, pan: r.pan, tilt: r.tilt }, 'the dome\'s');
    } catch (e) {
      showError(e.message);
    }
    return;
  }
  ui.pending = { x, y };
  $('pend-x').value = x;
  $('pend-y').value = y;
  $('pan').focus();
  hint();
}

function select(i) {
  ui.selected = ui.selected === i ? -1 : i;
  renderPairs();
  draw();
}

// ---------------------------------------------------------------- pairs

function addPair(p, whose) {
  doc().pairs.push(p);
  ui.pending = null;
  markStale();
  const n = doc().pairs.length;
  commit('adding pair ' + n);
  renderAll();
  toast('Pair ' + n + ' added at (' + p.x + ', ' + p.y + '): pan ' + deg(p.pan) + '\u00b0, tilt ' +
    deg(p.tilt) + '\u00b0 (' + whose + ' angles).');
}

// The typed pair of the form: every value read as typed, or refused with a
// message naming it.
function addTypedPair(ev) {
  ev.preventDefault();
  clearErrors();
  const p = pic();
  if (!p.w) { showError('Open the snapshot first (step 1).'); return; }
  const vals = [
    readNumber($('pend-x').value, 'x', { lo: 0, hi: p.w - 1, integer: true }),
    readNumber($('pend-y').value, 'y', { lo: 0, hi: p.h - 1, integer: true }),
    readNumber($('pan').value, 'pan', { lo: 0, hi: 360 }),
    readNumber($('tilt').value, 'tilt', { lo: -90, hi: 90 }),
  ];
  const bad = vals.find((v) => v.error);
  if (bad) { showError(bad.error); return; }
  const [x, y, pan, tilt] = vals.map((v) => v.value);
  for (const id of ['pend-x', 'pend-y', 'pan', 'tilt']) $(id).value = '';
  addPair({ x, y, pan: Math.round(pan * 10), tilt: Math.round(tilt * 10) }, 'typed');
}

async function fillFromDome() {
  clearErrors();
  try {
    const d = await domeAngles();
    const r = turnAngles(d.pan, d.tilt);
    $('pan').value = deg(r.pan);
    $('tilt').value = deg(r.tilt);
  } catch (e) { showError(e.message); }
}

function deletePair(i) {
  const p = doc().pairs.splice(i, 1)[0];
  ui.selected = -1;
  markStale();
  commit('deleting pair ' + (i + 1));
  renderAll();
  toast('Pair ' + (i + 1) + ' deleted (pan ' + deg(p.pan) + '\u00b0, tilt ' + deg(p.tilt) + '\u00b0).');
}

function pairField(tr, p, i, key) {
  const inp = document.createElement('input');
  const shown = key === 'pan' || key === 'tilt' ? deg(p[key]) : String(p[key]);
  inp.value = shown;
  inp.inputMode = key === 'x' || key === 'y' ? 'numeric' : 'decimal';
  inp.dataset.key = key;
  inp.onchange = () => {
    clearErrors();
    const lim = { x: [0, pic().w - 1], y: [0, pic().h - 1], pan: [0, 360], tilt: [-90, 90] }[key];
    const v = readNumber(inp.value, 'pair ' + (i + 1) + ' ' + key,
      { lo: lim[0], hi: lim[1], integer: key === 'x' || key === 'y' });
    if (v.error) { showError(v.error); inp.value = shown; return; }
    p[key] = key === 'pan' || key === 'tilt' ? Math.round(v.value * 10) : v.value;
    markStale();
    commit('editing pair ' + (i + 1));
    renderAll();
  };
  tr.insertCell().appendChild(inp);
}

function rowButton(cell, label, title, fn) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label;
  b.title = title;
  b.onclick = fn;
  cell.appendChild(b);
}

function renderPairs() {
  const tb = $('pairs').tBodies[0];
  tb.textContent = '';
  const r = doc().result;
  const rp = r && !doc().stale && r.pairs ? r.pairs : [];
  const pairs = doc().pairs;
  $('pair-count').textContent = pairs.length ? '(' + pairs.length + ')' : '';
  pairs.forEach((p, i) => {
    const tr = tb.insertRow();
    if (rp[i] && rp[i].suspect) tr.className = 'suspect';
    if (i === ui.selected) tr.classList.add('selected');
    tr.insertCell().textContent = i + 1;
    for (const k of ['x', 'y', 'pan', 'tilt']) pairField(tr, p, i, k);
    const e = tr.insertCell();
    e.className = 'err';
    e.textContent = rp[i] && rp[i].error_deg !== null ? rp[i].error_deg.toFixed(2) : '';
    const act = tr.insertCell();
    act.className = 'act';
    const move = (to) => () => {
      if (to < 0 || to >= pairs.length) return;
      [pairs[i], pairs[to]] = [pairs[to], pairs[i]];
      ui.selected = -1;
      markStale();
      commit('moving pair ' + (i + 1) + ' in the list');
      renderAll();
    };
    if (dome.connected) {
      rowButton(act, '\u25ce', 'send the dome to this pair\'s angles', () => {
        const to = turnAngles(p.pan, p.tilt);
        domeGoTo(to.pan, to.tilt, 0).catch((err) => showError(err.message));
      });
    }
    rowButton(act, '\u2191', 'move up', move(i - 1));
    rowButton(act, '\u2193', 'move down', move(i + 1));
    rowButton(act, '\u2715', 'delete (Undo brings it back)', () => deletePair(i));
    tr.onclick = (ev) => { if (ev.target === tr.cells[0]) select(i); };
  });
}

function pairsCsv() {
  return 'x,y,pan,tilt\n' + doc().pairs.map((p) => [p.x, p.y, p.pan, p.tilt].join(',') + '\n').join('');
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
      v[k] = Math.round(Number(s));
    }
    pairs.push(v);
  }
  if (!pairs.length) throw new Error(name + ': no point pairs');
  if (pairs.length > 100) throw new Error(name + ': more than 100 point pairs (the library takes 100)');
  return pairs;
}

// ---------------------------------------------------------------- calibration

function pairName(line) { return 'pair ' + (line - 1); }

// The diagnosis names CSV lines (header on line 1): the page names pairs.
function linesToPairs(text) {
  return text.replace(/\blines (\d+) and (\d+)/g,
    (m, a, b) => 'pairs ' + (a - 1) + ' and ' + (b - 1)).replace(/\bline (\d+)/g, (m, a) => 'pair ' + (a - 1));
}

async function calibrate() {
  clearErrors();
  if (!pic().w) { showVerdictError('Open the snapshot first: the fit needs the picture size.'); return false; }
  if (!doc().pairs.length) { showVerdictError('Add point pairs first (step 4).'); return false; }
  const s = requestSetup();
  $('calibrate').disabled = true;
  let ok = false;
  try {
    const r = await api('/api/calibrate', { setup: s, pairs: doc().pairs });
    Object.assign(doc(), { result: r, resultSetup: s, stale: false });
    ui.located = null;
    clearLocation();
    commit('the calibration');
    ok = r.accepted;
  } catch (err) {
    showVerdictError(err.message);
    $('calibrate').disabled = false;
    return false;
  }
  $('calibrate').disabled = false;
  renderAll();
  return ok;
}

function showVerdictError(text) {
  $('verdict').className = 'error';
  $('verdict').textContent = text;
}

function resultMessages(r, item) {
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

function verdictText(r) {
  if (r.imported) return ['ok', 'Imported result: ' + r.model + ', ' + r.size + ' bytes'];
  const gate = r.diagnostics && r.diagnostics.gate;
  if (!r.accepted && r.diagnostics && r.diagnostics.library_accepted && gate && !gate.passed) {
    return ['bad', 'Rejected by the quality gate: ' + linesToPairs(gate.message)];
  }
  if (!r.accepted) return ['bad', 'Rejected: the library does not accept a fit of these pairs.' +
    (gate && !gate.passed ? ' ' + linesToPairs(gate.message) : '')];
  if (r.accepted_anyway) return ['warn', 'Kept though the quality gate rejects it: ' + linesToPairs(gate.message)];
  const worst = r.diagnostics.worst_line ? ' (' + pairName(r.diagnostics.worst_line) + ')' : '';
  return ['ok', 'Accepted: pairs located back median ' + r.median_deg.toFixed(3) + '\u00b0, max ' +
    r.max_deg.toFixed(3) + '\u00b0' + worst];
}

function showResult() {
  const r = doc().result;
  const v = $('verdict'), ul = $('messages');
  ul.textContent = '';
  $('fit-values').textContent = '';
  $('export-bin').disabled = $('export-json').disabled = !(r && r.bytes && r.json);
  if (!r) {
    v.className = '';
    v.textContent = doc().pairs.length ? doc().pairs.length + ' pairs, no fit yet.' : '';
    return;
  }
  [v.className, v.textContent] = verdictText(r);
  if (doc().stale) {
    v.className = 'stale';
    v.textContent += r.imported ? ' \u2014 the setup changed since: locations still use the result\'s own setup.'
      : ' \u2014 the pairs or the setup changed since: calibrate again.';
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
  resultMessages(r, (cls, text) => {
    const li = document.createElement('li');
    li.className = cls;
    li.textContent = text;
    ul.appendChild(li);
  });
}

// "1920 x 1080", "1920x1080", "1920,1080" -> [1920, 1080], or {error}.
function readSize(text, what) {
  const parts = String(text).trim().split(/\s*[x\u00d7,;]\s*|\s+/i);
  if (parts.length !== 2) return { error: what + ': expected WIDTH x HEIGHT' };
  const v = parts.map((t) => readNumber(t, what, { lo: 1, hi: 8192, integer: true }));
  const bad = v.find((x) => x.error);
  return bad ? { error: bad.error } : { value: v.map((x) => x.value) };
}

// The .json records the setup's dome and tracking picture sizes: asked
// once (the defaults shown) before the first export. A change is a new fit
// of the same pairs (the bytes stay the same; the JSON names the sizes).
async function exportJson() {
  clearErrors();
  const d = doc();
  if (!d.sizesAsked && !d.result.imported) {
    const s = d.setup;
    const a = await ask('The exported setup records the sizes of the dome\'s picture and of the picture ' +
      'the host tracks in. Check them before the export:',
    [{ label: 'Export', value: 'export' }, { label: 'Cancel', value: 'cancel' }],
    [{ id: 'dome-size', label: 'Dome picture', value: s.dome_picture.join(' x '), help: 'default 1920 x 1080' },
      { id: 'track-size', label: 'Tracking picture', value: s.tracking_picture.join(' x '), help: 'default 960 x 540' }]);
    if (a.value !== 'export') return;
    const dm = readSize(a.fields['dome-size'], 'dome picture');
    const tr = readSize(a.fields['track-size'], 'tracking picture');
    if (dm.error || tr.error) { showVerdictError(dm.error || tr.error); return; }
    const changed = String(dm.value) !== String(d.resultSetup.dome_picture) ||
      String(tr.value) !== String(d.resultSetup.tracking_picture);
    s.dome_picture = dm.value;
    s.tracking_picture = tr.value;
    d.sizesAsked = true;
    commit('the exported picture sizes');
    renderSetup();
    if (changed && !(await calibrate())) return;
  }
  download('calibration.json', doc().result.json, 'application/json');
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
  const s = json.setup, d = doc();
  d.setup = Object.assign(defaultSetup(), {
    model: s.model, calibration_model: s.calibration_model || 'colocated',
    calibration_picture: s.calibration_picture || d.setup.calibration_picture,
    dome_picture: s.dome_picture || d.setup.dome_picture,
    tracking_picture: s.tracking_picture || d.setup.tracking_picture,
    zoom_list: s.zoom_list || d.setup.zoom_list, lens: Object.assign(defaultSetup().lens, s.lens || {}),
    dome_hfov: s.dome_hfov || 0, pan_direction: s.pan_direction || 'ccw', tilt_sign: s.tilt_sign || 'down',
  });
  // The result's lens is the one drawn and used, for a picture of its size.
  d.lensFor = s.master_picture || null;
  const g = json.ground_plane;
  d.result = { imported: true, accepted: true, bytes, size: bytes.length / 2, model: s.model,
    pinhole: json.pinhole, matrix: json.matrix ? json.matrix.flat() : undefined,
    ground_plane: g ? { rms_deg: g.rms_deg, max_deg: g.max_deg, offset_heights: Math.hypot(...g.dome_to_master),
      plane_taken_level: g.flags.includes('plane-taken-level'),
      focal_assumed: g.flags.includes('focal-length-assumed') } : undefined };
  d.resultSetup = Object.assign({}, d.setup, { master_picture: s.master_picture });
  if (s.model !== 'fisheye') delete d.resultSetup.lens;
  d.stale = false;
  d.sizesAsked = true;
  ui.located = null;
  clearLocation();
  commit('importing ' + name);
  renderAll();
  const [w, h] = s.master_picture || [0, 0];
  if (pic().w && (w !== pic().w || h !== pic().h)) {
    showVerdictError(name + ' is for a ' + w + ' x ' + h + ' picture; the snapshot is ' + pic().w + ' x ' + pic().h);
  }
}

// ---------------------------------------------------------------- location

function clearLocation() {
  for (const id of ['locate-at', 'locate-pan', 'locate-tilt', 'locate-zoom', 'locate-dome']) $(id).textContent = '-';
}

function locateBody(where) {
  const r = doc().result;
  let zoom = readNumber($('dome-zoom').value, 'dome zoom now', { lo: 1, hi: 1000, integer: true });
  if (dome.connected && dome.reading) zoom = { value: Math.max(1, Math.round(dome.reading.zoom / 10)) };
  if (zoom.error) throw new Error(zoom.error);
  return Object.assign({ setup: doc().resultSetup, bytes: r.bytes, dome_zoom: zoom.value,
    direction: $('direction').value }, where);
}

// A click or rectangle in locate mode: where the fit says the dome goes,
// and with the dome connected, the dome sent there and where it went.
async function locate(where) {
  clearErrors();
  const r = doc().result;
  if (!r || !r.bytes) { showVerdictError('Calibrate first: checking a point needs an accepted fit.'); return; }
  const rect = where.point ? [where.point[0], where.point[1], where.point[0], where.point[1]] : where.rect;
  clearLocation();
  $('locate-at').textContent = where.point ? 'point (' + where.point.join(', ') + ')'
    : 'rectangle (' + rect.join(', ') + ')';
  let l;
  try {
    l = await api('/api/locate', locateBody(where));
  } catch (err) {
    $('locate-at').textContent += ': ' + err.message;
    ui.located = { rect, text: err.message };
    draw();
    return;
  }
  $('locate-pan').textContent = deg(l.pan) + '\u00b0 (' + l.pan + ')';
  $('locate-tilt').textContent = deg(l.tilt) + '\u00b0 (' + l.tilt + ')';
  $('locate-zoom').textContent = l.zoom > 0 ? (l.zoom / 10).toFixed(1) + 'x (' + l.zoom + ')' : 'none (' + l.zoom + ')';
  ui.located = { rect, text: 'pan ' + deg(l.pan) + '\u00b0  tilt ' + deg(l.tilt) + '\u00b0' +
    (l.zoom > 0 ? '  ' + (l.zoom / 10).toFixed(1) + 'x' : '') };
  draw();
  if (!dome.connected) return;
  $('locate-dome').textContent = 'on its way...';
  try {
    const to = turnAngles(l.pan, l.tilt);
    const at = await domeGoTo(to.pan, to.tilt, l.zoom > 0 ? l.zoom : 0);
    $('locate-dome').textContent = 'went to ' + readingText(at);
    toast('The dome went to ' + readingText(at) + ': its view shows where.', false);
  } catch (err) {
    $('locate-dome').textContent = err.message;
  }
}

// ---------------------------------------------------------------- project

function renderAll() {
  renderSetup();
  renderPairs();
  showResult();
  layout();
  draw();
  hint();
}

// After undo, redo or a load: the picture of the document, and all the rest.
async function documentChanged() {
  ui.pending = null;
  ui.selected = -1;
  const p = doc().picture;
  if (p && p.id !== ui.pictureId) {
    let blob = null;
    try { blob = await loadPicture(p.id); } catch (e) { /* shown below */ }
    if (blob) showPicture(blob, p.id);
    else showError('The picture ' + p.name + ' is no longer kept in this browser: open it again.');
  } else if (!p) {
    ui.pictureId = null;
    ui.pictureBlob = null;
    $('empty').hidden = false;
    $('canvas').hidden = true;
    $('legend').hidden = true;
  }
  renderAll();
}

async function saveProject() {
  download('workbench-project.json', await projectFileText(ui.pictureBlob), 'application/json');
}

async function openProject(file) {
  clearErrors();
  try {
    const { doc: d, picture } = readProjectFile(file.name, await file.text());
    if (picture && d.picture) {
      d.picture.id = newPictureId();
      await storePicture(d.picture.id, picture.blob);
    }
    project.doc = d;
    commit('opening ' + file.name);
    await documentChanged();
  } catch (e) {
    showError(e.message);
  }
}

function newProject() {
  project.doc = newDoc();
  commit('a new project');
  documentChanged();
  toast('A new project.');
}

// ---------------------------------------------------------------- wiring

function filePicked(input, fn) {
  input.onchange = async () => {
    const files = Array.from(input.files);
    input.value = '';
    if (files.length) await fn(files);
  };
}

function wirePicture() {
  filePicked($('picture-file'), (f) => newPicture(f[0], f[0].name));
  const stage = $('stage');
  stage.addEventListener('dragover', (e) => { e.preventDefault(); stage.classList.add('drop'); });
  stage.addEventListener('dragleave', () => stage.classList.remove('drop'));
  stage.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('drop');
    const f = Array.from(e.dataTransfer.files).find((x) => x.type.startsWith('image/'));
    if (f) newPicture(f, f.name);
  });
  document.addEventListener('paste', (e) => {
    if (typingInto(e.target)) return;
    const item = Array.from(e.clipboardData.items).find((x) => x.type.startsWith('image/'));
    if (item) newPicture(item.getAsFile(), 'pasted picture');
  });
  $('master-kind').onchange = () => {
    project.prefs.master = Object.assign(project.prefs.master || {}, { kind: $('master-kind').value });
    savePrefs();
    masterKindChanged();
  };
  $('master-take').onclick = async () => {
    clearErrors();
    try {
      const s = await takeMasterSnapshot();
      await newPicture(s.blob, s.name);
    } catch (e) {
      $('master-state').textContent = e.message;
      $('master-state').className = 'small error';
      return;
    }
    $('master-state').className = 'small';
  };
  const ov = $('overlay');
  ov.addEventListener('pointerdown', pointerDown);
  ov.addEventListener('pointermove', pointerMove);
  ov.addEventListener('pointerup', pointerUp);
  $('zoom').onchange = () => { project.prefs.zoom = $('zoom').value; savePrefs(); layout(); };
  $('mode').onchange = () => {
    project.prefs.mode = $('mode').value;
    savePrefs();
    ui.pending = null;
    clearErrors();
    hint();
    draw();
  };
  window.addEventListener('resize', layout);
}

function wireEdits() {
  for (const id of ['model', 'cali-model', 'pan-direction', 'tilt-sign', 'zoom-list', 'lens-cx', 'lens-cy', 'lens-cr',
    'lens-f1', 'lens-f2', 'lens-f3', 'calib-w', 'calib-h', 'dome-w', 'dome-h', 'dome-hfov', 'track-w', 'track-h']) {
    $(id).onchange = setupFieldChanged;
  }
  $('pair-form').onsubmit = addTypedPair;
  $('pair-from-dome').onclick = fillFromDome;
  $('calibrate').onclick = calibrate;
  $('export-csv').onclick = () => download('pairs.csv', pairsCsv(), 'text/csv');
  $('clear-pairs').onclick = () => {
    const n = doc().pairs.length;
    if (!n) return;
    doc().pairs = [];
    markStale();
    commit('deleting all ' + n + ' pairs');
    renderAll();
    toast('All ' + n + ' pairs deleted.');
  };
  filePicked($('import-csv'), async (f) => {
    clearErrors();
    try {
      doc().pairs = importCsv(f[0].name, await f[0].text());
      markStale();
      commit('importing ' + f[0].name);
      renderAll();
    } catch (err) { showError(err.message); }
  });
  $('export-bin').onclick = () => download('calibration.bin', hexToBytes(doc().result.bytes), 'application/octet-stream');
  $('export-json').onclick = exportJson;
  filePicked($('import-result'), (f) => importResult(f).catch((err) => showVerdictError(err.message)));
  $('undo').onclick = doUndo;
  $('redo').onclick = doRedo;
  $('toast-undo').onclick = () => { $('toast').hidden = true; doUndo(); };
  $('project-save').onclick = saveProject;
  filePicked($('project-open'), (f) => openProject(f[0]));
  $('project-new').onclick = newProject;
  document.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || typingInto(e.target)) return;
    const k = e.key.toLowerCase();
    if (k === 'z' && !e.shiftKey) { e.preventDefault(); doUndo(); }
    if ((k === 'z' && e.shiftKey) || k === 'y') { e.preventDefault(); doRedo(); }
  });
}

function wireDevices() {
  $('dome-connect').onclick = connectDome;
  $('dome-disconnect').onclick = disconnectDome;
  dome.onchange = () => { renderPairs(); hint(); };
  wireJog();
}

async function start() {
  wireHelp();
  wirePicture();
  wireEdits();
  wireDevices();
  project.onchange = documentChanged;
  if (!loadLocal()) commit('a new project');
  if (project.prefs.mode) $('mode').value = project.prefs.mode;
  if (project.prefs.zoom) $('zoom').value = project.prefs.zoom;
  await documentChanged();
  try {
    const r = await fetch('/api/version', { headers: { 'X-Zelt-Token': sessionToken } });
    const v = await r.json();
    $('version').textContent = 'library ' + v.library;
    $('dome-box').hidden = !v.devices;
    if (!v.devices) {
      $('master-kind').value = 'file';
      $('master-kind').disabled = true;
    }
    if (v.devices) await restoreDevices();
    else masterKindChanged();
  } catch (e) { /* the page works without */ }
}

start();
