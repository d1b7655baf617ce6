// The devices on the page: the master camera's snapshot, the dome's
// connection, its live view, its reading and the jog.
//
// Everything goes through zelt serve (/api/master/..., /api/dome/...),
// which holds the connections and the credentials: the page sends a user
// and password once, empties the field, and keeps neither. Angles are the
// dome's own in tenths of a degree (pan growing to the right, tilt growing
// downward), zoom in tenths (10 = 1x).
//
// The jog: while an arrow key or a jog button is held, the page repeats
// its move every JOG_REPEAT_MS (the server stops the dome when the repeats
// stop coming); releasing it, the page losing the focus or being hidden,
// and a failed move each send a Stop. The jog's calls keep their order.
'use strict';

const JOG_REPEAT_MS = 250;
const STATUS_MS = 300, STATUS_JOG_MS = 120, VIEW_MS = 350;
const JOG_DIRS = {
  left: [-1, 0, 0], right: [1, 0, 0], up: [0, -1, 0], down: [0, 1, 0], in: [0, 0, 1], out: [0, 0, -1],
};
const JOG_KEYS = {
  ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down',
  PageUp: 'in', PageDown: 'out', '+': 'in', '=': 'in', '-': 'out',
};

const dome = {
  connected: false,
  info: null,
  reading: null,    // {pan, tilt, zoom, moving}
  lost: '',
  held: new Set(),  // jog directions held now
  fine: false,      // Shift: the finest speed
  timer: null,
  gen: 0,           // the connection's number: its loops end with it
  onreading: null,  // the page's: a new reading came
  onchange: null,   // the page's: connected or not
};

function domeText(t, error) {
  $('dome-state').textContent = t;
  $('dome-state').className = error ? 'small error' : 'small';
}

function readingText(r) {
  if (!r) return 'pan -  tilt -  zoom -';
  return 'pan ' + deg(r.pan) + '\u00b0  tilt ' + deg(r.tilt) + '\u00b0  zoom ' + (r.zoom / 10).toFixed(1) +
    'x' + (r.moving ? '  (moving)' : '');
}

// ---------------------------------------------------------------- the dome

async function connectDome() {
  const body = { url: $('dome-url').value.trim(), profile: $('dome-profile').value.trim() };
  if ($('dome-user').value || $('dome-password').value) {
    body.user = $('dome-user').value;
    body.password = $('dome-password').value;
  }
  $('dome-password').value = '';
  project.prefs.dome = { url: body.url, profile: body.profile };
  savePrefs();
  domeText('Connecting to the dome...');
  $('dome-connect').disabled = true;
  try {
    const r = await api('/api/dome/connect', body);
    domeConnected(r.dome);
  } catch (e) {
    domeGone();
    domeText(e.message, true);
  } finally {
    $('dome-connect').disabled = false;
  }
}

async function disconnectDome() {
  jogRelease();
  try { await api('/api/dome/disconnect', {}); } catch (e) { /* gone anyway */ }
  domeGone();
  domeText('Not connected.');
}

function domeConnected(info) {
  const first = !dome.connected;
  dome.connected = true;
  dome.info = info;
  dome.lost = '';
  const what = [info.manufacturer, info.model].filter((x) => x).join(' ') || 'the dome';
  domeText('Connected: ' + what + ', profile ' + info.profile + ' (pan and tilt in ' + info.pan_tilt +
    ' space, zoom: ' + info.zoom + ')' + (info.notes.length ? '. ' + info.notes.join(' ') : ''));
  $('step-live').hidden = false;
  camerasReady();
  $('dome-disconnect').disabled = false;
  $('pair-from-dome').disabled = false;
  if (first) {
    dome.gen++;
    statusLoop(dome.gen);
    viewLoop(dome.gen);
  }
  if (dome.onchange) dome.onchange();
}

// Both cameras there: their forms make room for the live view.
function camerasReady() {
  if (dome.connected && project.doc.picture) $('step-devices').open = false;
}

function domeGone() {
  dome.connected = false;
  dome.reading = null;
  $('step-live').hidden = true;
  $('dome-disconnect').disabled = true;
  $('pair-from-dome').disabled = true;
  if (dome.onchange) dome.onchange();
}

function showReading(j) {
  dome.lost = j.lost || '';
  if (j.pan !== undefined) dome.reading = { pan: j.pan, tilt: j.tilt, zoom: j.zoom, moving: j.moving };
  $('dome-reading').textContent = dome.lost ? 'the dome is lost: ' + dome.lost : readingText(dome.reading);
  $('dome-reading').className = dome.lost ? 'mono error' : 'mono';
  if (dome.onreading) dome.onreading();
}

function wait(ms) { return new Promise((r) => setTimeout(r, ms)); }

// The reading, again and again while the dome is connected and the page
// is in view.
async function statusLoop(gen) {
  while (dome.connected && gen === dome.gen) {
    if (document.visibilityState === 'visible') {
      try {
        const j = await api('/api/dome/status', {});
        if (!j.connected) { domeGone(); domeText('Not connected.'); return; }
        showReading(j);
      } catch (e) {
        showReading({ lost: e.message });
      }
    }
    await wait(dome.held.size ? STATUS_JOG_MS : STATUS_MS);
  }
}

// The dome's snapshot under its cross, one after another.
async function viewLoop(gen) {
  while (dome.connected && gen === dome.gen) {
    if (document.visibilityState === 'visible' && dome.info && dome.info.snapshot) {
      try {
        const j = await api('/api/dome/snapshot', {});
        $('dome-view').src = 'data:' + j.type + ';base64,' + j.data;
      } catch (e) { /* the status says what is wrong */ }
    }
    await wait(VIEW_MS);
  }
}

// A reading of the dome at rest, for a pair: throws when it still moves.
async function domeAngles() {
  const j = await api('/api/dome/status', { settled: true });
  if (!j.connected) throw new Error('the dome is not connected (step 1)');
  showReading(j);
  if (j.lost) throw new Error('the dome is lost: ' + j.lost);
  if (j.moving) throw new Error('the dome is still moving: let it stop, then click again');
  return dome.reading;
}

// Sends the dome to pan, tilt (tenths) and zoom (tenths, 0: unchanged);
// resolves to its reading once it has stopped (within 15 s).
async function domeGoTo(pan, tilt, zoom) {
  await api('/api/dome/goto', { pan, tilt, zoom });
  const end = Date.now() + 15000;
  await wait(150);
  while (Date.now() < end) {
    const j = await api('/api/dome/status', { settled: true });
    showReading(j);
    if (j.lost) throw new Error('the dome is lost: ' + j.lost);
    if (!j.moving) return dome.reading;
  }
  throw new Error('the dome did not come to rest within 15 s');
}

// ---------------------------------------------------------------- the jog

function jogVelocity() {
  let p = 0, t = 0, z = 0;
  for (const d of dome.held) {
    p += JOG_DIRS[d][0];
    t += JOG_DIRS[d][1];
    z += JOG_DIRS[d][2];
  }
  // Degrees per second at 1x, slower as the dome zooms in (the picture
  // moves as fast at any zoom).
  const zoomx = dome.reading ? Math.max(1, dome.reading.zoom / 10) : 1;
  const speed = Number($('jog-speed').value) * (dome.fine ? 0.2 : 1) / zoomx;
  return { pan_dps: p * speed, tilt_dps: t * speed, zoom: z * (dome.fine ? 0.2 : 0.5) };
}

// The jog's calls go one after another, so that a Stop never overtakes the
// move before it (two requests on two connections may arrive either way).
let jogQueue = Promise.resolve();
let jogPending = 0;

function jogCall(path, body) {
  jogPending++;
  const call = jogQueue.then(() => api(path, body));
  jogQueue = call.catch(() => {}).finally(() => { jogPending--; });
  return call;
}

// The held directions' move: at once for a change, and as a repeat only
// when no call waits (a slow dome is not sent a backlog).
function jogSend(repeat) {
  if (!dome.held.size || (repeat && jogPending)) return;
  jogCall('/api/dome/move', jogVelocity()).catch((e) => {
    jogRelease();
    showReading({ lost: e.message });
  });
}

function jogPress(dir) {
  if (!dome.connected || dome.held.has(dir)) return;
  dome.held.add(dir);
  jogSend(false);
  if (!dome.timer) dome.timer = setInterval(() => jogSend(true), JOG_REPEAT_MS);
}

function jogLift(dir) {
  if (!dome.held.delete(dir)) return;
  if (dome.held.size) { jogSend(false); return; }
  clearInterval(dome.timer);
  dome.timer = null;
  jogCall('/api/dome/stop', {}).catch((e) => showReading({ lost: e.message }));
}

// Everything let go at once: the focus or the page went away (then the
// Stop goes at once, outliving the page).
function jogRelease(leaving = false) {
  const was = dome.held.size > 0;
  dome.held.clear();
  clearInterval(dome.timer);
  dome.timer = null;
  if (!was) return;
  if (leaving) api('/api/dome/stop', {}, true).catch(() => {});
  else jogCall('/api/dome/stop', {}).catch(() => {});
}

function typingInto(target) {
  return target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' ||
    target.tagName === 'SELECT' || target.isContentEditable);
}

function wireJog() {
  document.addEventListener('keydown', (e) => {
    const dir = JOG_KEYS[e.key];
    if (!dir || !dome.connected || typingInto(e.target) || e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    dome.fine = e.shiftKey;
    if (!e.repeat) jogPress(dir);
  });
  document.addEventListener('keyup', (e) => {
    const dir = JOG_KEYS[e.key];
    if (dir) jogLift(dir);
    if (e.key === 'Shift') dome.fine = false;
  });
  for (const b of document.querySelectorAll('[data-jog]')) {
    const dir = b.dataset.jog;
    b.addEventListener('pointerdown', (e) => {
      try { b.setPointerCapture(e.pointerId); } catch (err) { /* synthetic events */ }
      dome.fine = e.shiftKey;
      jogPress(dir);
    });
    for (const ev of ['pointerup', 'pointercancel', 'lostpointercapture']) {
      b.addEventListener(ev, () => jogLift(dir));
    }
  }
  $('jog-stop').onclick = () => {
    jogRelease();
    jogCall('/api/dome/stop', {}).catch((e) => showReading({ lost: e.message }));
  };
  window.addEventListener('blur', () => jogRelease());
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'visible') jogRelease(true);
  });
  window.addEventListener('pagehide', () => jogRelease(true));
}

// ---------------------------------------------------------------- the master camera

function masterKindChanged() {
  const k = $('master-kind').value;
  $('master-file-row').hidden = k !== 'file';
  $('master-net').hidden = k === 'file';
  $('master-profile-row').hidden = k !== 'onvif';
  $('master-url').placeholder = k === 'onvif' ? 'http://HOST/onvif/device_service' : 'http://HOST/PATH';
}

// The master camera's snapshot, through the server: resolves to
// {blob, name}.
async function takeMasterSnapshot() {
  const kind = $('master-kind').value;
  const url = $('master-url').value.trim();
  const body = kind === 'url' ? { snapshot_url: url } : { url, profile: $('master-profile').value.trim() };
  if ($('master-user').value || $('master-password').value) {
    body.user = $('master-user').value;
    body.password = $('master-password').value;
  }
  $('master-password').value = '';
  project.prefs.master = { kind, url, profile: $('master-profile').value.trim() };
  savePrefs();
  $('master-state').textContent = 'Taking a snapshot...';
  const r = await api('/api/master/connect', body);
  const c = r.camera;
  const from = c.source === 'ONVIF' ? [c.manufacturer, c.model, 'profile ' + c.profile].filter((x) => x).join(' ')
    : 'snapshot URL';
  const time = new Date().toLocaleTimeString();
  $('master-state').textContent = 'Snapshot of ' + from + ' at ' + time + ' (' + r.picture.bytes + ' bytes).';
  const ext = r.picture.type === 'image/png' ? '.png' : '.jpg';
  return { blob: base64ToBlob(r.picture.data, r.picture.type), name: 'master snapshot ' + time + ext };
}

// What the server holds already (a reload finds the dome still connected).
async function restoreDevices() {
  const m = project.prefs.master || {};
  if (m.kind) $('master-kind').value = m.kind;
  $('master-url').value = m.url || '';
  $('master-profile').value = m.profile || '';
  const d = project.prefs.dome || {};
  $('dome-url').value = d.url || '';
  $('dome-profile').value = d.profile || '';
  masterKindChanged();
  try {
    const j = await api('/api/dome/status', {});
    if (j.connected) {
      domeConnected(j.dome);
      showReading(j);
    }
  } catch (e) { /* no dome yet */ }
}
