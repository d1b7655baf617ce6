// Helpers of the workbench page: elements, numbers as a person types them,
// the server's API, files. Plain script, no libraries; loaded first.
'use strict';

const $ = (id) => document.getElementById(id);
const SVG = 'http://www.w3.org/2000/svg';

function el(tag, attrs, parent) {
  const e = document.createElementNS(SVG, tag);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(e);
  return e;
}

// A number as typed: a decimal point or a decimal comma ("35,5" is 35.5);
// anything else ("3,5,5", "1,234.5", "12a") is refused with a message,
// never read as something else. opts: lo, hi, integer. Returns
// {value} or {error: "WHAT: ..."}.
function readNumber(text, what, opts = {}) {
  let t = String(text).trim();
  if (t === '') return { error: what + ': empty' };
  if (/^[+-]?\d+,\d+$/.test(t)) t = t.replace(',', '.');
  if (!/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(t)) {
    return { error: what + ': "' + text.trim() + '" is not a number (write 35.5 or 35,5)' };
  }
  const v = Number(t);
  if (opts.integer && !Number.isInteger(v)) return { error: what + ': expected a whole number' };
  if ((opts.lo !== undefined && v < opts.lo) || (opts.hi !== undefined && v > opts.hi)) {
    return { error: what + ': must be in ' + opts.lo + '..' + opts.hi };
  }
  return { value: v };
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

function base64ToBlob(data, type) {
  const s = atob(data);
  const b = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) b[i] = s.charCodeAt(i);
  return new Blob([b], { type });
}

function blobToBase64(blob) {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result).replace(/^data:[^,]*,/, ''));
    r.onerror = () => reject(r.error);
    r.readAsDataURL(blob);
  });
}

// The session token the server put in the page: every API call carries it.
const sessionToken = document.querySelector('meta[name="zelt-session"]').content;

// A POST to the API; throws Error(message) on a refusal. keepalive: the
// request outlives the page (a Stop sent as the page goes away).
async function api(path, body, keepalive = false) {
  const r = await fetch(path, {
    method: 'POST', keepalive,
    headers: { 'Content-Type': 'application/json', 'X-Zelt-Token': sessionToken },
    body: JSON.stringify(body || {}),
  });
  let j;
  try { j = await r.json(); } catch (e) { j = { error: 'no answer from the server (HTTP ' + r.status + ')' }; }
  if (!r.ok) throw new Error(j.error || 'HTTP ' + r.status);
  return j;
}

// A question in the page's dialog: `buttons` [{label, value}], `fields`
// [{id, label, value, help}]; resolves to {value, fields: {id: text}}.
function ask(text, buttons, fields = []) {
  const d = $('ask');
  $('ask-text').textContent = text;
  const box = $('ask-fields');
  box.textContent = '';
  for (const f of fields) {
    const l = document.createElement('label');
    l.className = 'row';
    l.textContent = f.label + ' ';
    const i = document.createElement('input');
    i.id = 'ask-' + f.id;
    i.value = f.value;
    i.className = 'w8';
    l.appendChild(i);
    box.appendChild(l);
    if (f.help) {
      const h = document.createElement('div');
      h.className = 'small';
      h.textContent = f.help;
      box.appendChild(h);
    }
  }
  const bb = $('ask-buttons');
  bb.textContent = '';
  for (const b of buttons) {
    const e = document.createElement('button');
    e.value = b.value;
    e.id = 'ask-' + b.value;
    e.textContent = b.label;
    bb.appendChild(e);
  }
  return new Promise((resolve) => {
    d.onclose = () => {
      const got = {};
      for (const f of fields) got[f.id] = $('ask-' + f.id).value;
      resolve({ value: d.returnValue, fields: got });
    };
    d.returnValue = '';
    d.showModal();
  });
}

// The field helps: each element with data-help gets a "?" that shows its
// text in a small box beside it (a click elsewhere hides the box).
function wireHelp() {
  const box = document.createElement('div');
  box.id = 'helpbox';
  box.hidden = true;
  document.body.appendChild(box);
  document.addEventListener('click', (ev) => {
    if (!ev.target.classList || !ev.target.classList.contains('help')) box.hidden = true;
  });
  for (const e of document.querySelectorAll('[data-help]')) {
    e.title = e.dataset.help;
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'help';
    b.textContent = '?';
    b.tabIndex = -1;
    b.setAttribute('aria-label', 'help: ' + e.dataset.help);
    b.onclick = (ev) => {
      ev.preventDefault();
      const r = b.getBoundingClientRect();
      box.textContent = e.dataset.help;
      box.style.left = Math.max(4, Math.min(window.innerWidth - 330, r.left - 150)) + 'px';
      box.style.top = (r.bottom + 4) + 'px';
      box.hidden = false;
      // Above the button where below it the box would leave the window.
      if (r.bottom + 4 + box.offsetHeight > window.innerHeight) {
        box.style.top = Math.max(4, r.top - 4 - box.offsetHeight) + 'px';
      }
    };
    const at = e.tagName === 'LABEL' && e.control && e.contains(e.control) ? e.control : null;
    if (at) e.insertBefore(b, at); else e.appendChild(b);
  }
}
