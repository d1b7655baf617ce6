// The project: what the installer's work is made of (the document), its
// history for undo and redo, and where it is kept.
//
// Where: the document (the picture's name and size, the setup with the
// lens, the pairs, the fit) and its history go to the browser's
// localStorage under "zelt-workbench" after every edit, with the page's
// preferences (device addresses, click mode, view); the master picture
// itself goes to IndexedDB (database "zelt-workbench", store "pictures"),
// which holds pictures of any size. A reload restores all of it. A project
// file (JSON, the picture inside in base64) saves and opens the same. User
// names and passwords are in none of them: they stay in zelt serve.
'use strict';

const STORE_KEY = 'zelt-workbench';
const HISTORY_MAX = 100;
const PROJECT_FORMAT = 'zelt workbench project';

function defaultSetup() {
  return {
    model: 'pinhole', calibration_model: 'colocated', pan_direction: 'ccw', tilt_sign: 'down',
    calibration_picture: [1280, 960],
    dome_picture: [1920, 1080],
    tracking_picture: [960, 540], zoom_list: [10, 20, 30, 40, 50, 60, 80, 100, 120, 150, 200],
    lens: { cx: 0, cy: 0, cr: 0, f1: -4453, f2: -88750, f3: 90000 },
    dome_hfov: 0, // tenths of a degree; 0: not set (the library's 6 degrees)
  };
}

function newDoc() {
  return {
    picture: null,     // {name, w, h}
    setup: defaultSetup(),
    lensFor: null,     // [w, h]: the picture size the lens circle was set for
    pairs: [],         // {x, y, pan, tilt}: pixels, tenths of a degree
    result: null,      // the last fit (the server's answer) or an imported result
    resultSetup: null, // the setup it was made with (locations use it)
    stale: false,      // pairs or setup changed since
    sizesAsked: false, // the exported dome and tracking picture sizes were confirmed
  };
}

const project = {
  doc: newDoc(),
  history: [],     // JSON of documents, oldest first
  at: -1,          // the current document's place in history
  prefs: {},       // not undone: device addresses, click mode, view
  onchange: null,  // re-renders the page after undo, redo or a load
};

function saveLocal() {
  const keep = { doc: project.doc, history: project.history, at: project.at, prefs: project.prefs };
  try {
    localStorage.setItem(STORE_KEY, JSON.stringify(keep));
  } catch (e) {
    // Full: keep the document without its history rather than nothing.
    try { localStorage.setItem(STORE_KEY, JSON.stringify({ doc: project.doc, history: [], at: -1, prefs: project.prefs })); } catch (e2) { /* nothing to do */ }
  }
}

// The edit just made becomes a step of the history (label: what it was).
function commit(label) {
  project.history.length = project.at + 1;
  project.history.push(JSON.stringify({ label, doc: project.doc }));
  if (project.history.length > HISTORY_MAX) project.history.shift();
  project.at = project.history.length - 1;
  saveLocal();
  updateUndoButtons();
}

function stepTo(i) {
  if (i < 0 || i >= project.history.length) return null;
  project.at = i;
  project.doc = JSON.parse(project.history[i]).doc;
  saveLocal();
  updateUndoButtons();
  if (project.onchange) project.onchange();
  return true;
}

// Undo and redo; each returns the label of the step undone or redone.
function undo() {
  if (project.at <= 0) return null;
  const label = JSON.parse(project.history[project.at]).label;
  stepTo(project.at - 1);
  return label;
}

function redo() {
  if (project.at + 1 >= project.history.length) return null;
  stepTo(project.at + 1);
  return JSON.parse(project.history[project.at]).label;
}

function updateUndoButtons() {
  const u = $('undo'), r = $('redo');
  u.disabled = project.at <= 0;
  r.disabled = project.at + 1 >= project.history.length;
  u.title = u.disabled ? 'Nothing to undo' : 'Undo: ' + JSON.parse(project.history[project.at]).label + ' (Ctrl+Z)';
  r.title = r.disabled ? 'Nothing to redo' : 'Redo: ' + JSON.parse(project.history[project.at + 1]).label + ' (Ctrl+Shift+Z)';
}

// What localStorage held; false when nothing (a first visit).
function loadLocal() {
  let kept;
  try { kept = JSON.parse(localStorage.getItem(STORE_KEY) || 'null'); } catch (e) { kept = null; }
  if (!kept || !kept.doc) return false;
  project.doc = Object.assign(newDoc(), kept.doc);
  project.doc.setup = Object.assign(defaultSetup(), project.doc.setup);
  project.history = Array.isArray(kept.history) ? kept.history : [];
  project.at = Math.min(Number.isInteger(kept.at) ? kept.at : -1, project.history.length - 1);
  project.prefs = kept.prefs || {};
  if (project.at < 0) commit('the restored project');
  updateUndoButtons();
  return true;
}

function savePrefs() { saveLocal(); }

// ---------------------------------------------------------------- pictures

// Pictures are kept by an id of their own (the document names it), so that
// undoing a change of picture brings the old one back; pictures that no
// step of the history names any more are dropped.
function pictureDb() {
  return new Promise((resolve, reject) => {
    const r = indexedDB.open(STORE_KEY, 1);
    r.onupgradeneeded = () => r.result.createObjectStore('pictures');
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

function pictureIds() {
  const ids = new Set();
  if (project.doc.picture) ids.add(project.doc.picture.id);
  for (const h of project.history) {
    const p = JSON.parse(h).doc.picture;
    if (p) ids.add(p.id);
  }
  return ids;
}

async function storePicture(id, blob) {
  const db = await pictureDb();
  const keep = pictureIds();
  keep.add(id);
  await new Promise((resolve, reject) => {
    const t = db.transaction('pictures', 'readwrite');
    const store = t.objectStore('pictures');
    store.put(blob, id);
    store.getAllKeys().onsuccess = (e) => {
      for (const k of e.target.result) if (!keep.has(k)) store.delete(k);
    };
    t.oncomplete = resolve;
    t.onerror = () => reject(t.error);
  });
  db.close();
}

async function loadPicture(id) {
  const db = await pictureDb();
  const got = await new Promise((resolve, reject) => {
    const r = db.transaction('pictures').objectStore('pictures').get(id);
    r.onsuccess = () => resolve(r.result || null);
    r.onerror = () => reject(r.error);
  });
  db.close();
  return got;
}

function newPictureId() {
  return Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 8);
}

// ---------------------------------------------------------------- project file

async function projectFileText(pictureBlob) {
  const p = { format: PROJECT_FORMAT, version: 1, doc: project.doc };
  if (pictureBlob && project.doc.picture) {
    p.picture = { name: project.doc.picture.name, type: pictureBlob.type || 'image/png',
      data: await blobToBase64(pictureBlob) };
  }
  return JSON.stringify(p, null, 1);
}

// A project file's document and picture; throws Error(why) for another file.
function readProjectFile(name, text) {
  let p;
  try { p = JSON.parse(text); } catch (e) { throw new Error(name + ': not a project file (not JSON)'); }
  if (!p || p.format !== PROJECT_FORMAT || !p.doc || !Array.isArray(p.doc.pairs)) {
    throw new Error(name + ': not a project file of this workbench');
  }
  const doc = Object.assign(newDoc(), p.doc);
  doc.setup = Object.assign(defaultSetup(), doc.setup);
  const picture = p.picture && typeof p.picture.data === 'string'
    ? { name: p.picture.name, blob: base64ToBlob(p.picture.data, p.picture.type || 'image/png') } : null;
  return { doc, picture };
}
