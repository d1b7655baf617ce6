// zelt dome-sim driven by an ONVIF client written elsewhere: the npm
// package "onvif" (installed by scripts/npm_setup.sh from the lock file
// beside this script). It connects (GetSystemDateAndTime, GetServices or
// GetCapabilities, GetProfiles, GetVideoSources), reads the status, moves
// the dome with AbsoluteMove and ContinuousMove, stops it, reads the nodes
// and the snapshot URI, once with WS-UsernameToken and once with HTTP
// digest only, and checks that wrong credentials are refused.
// Usage: node npm_client_test.js ZELT_BINARY
'use strict';
const { spawn } = require('child_process');
const path = require('path');
const assert = require('assert');

let onvif;
try {
  onvif = require(path.join(__dirname, 'npm', 'node_modules', 'onvif'));
} catch (e) {
  console.error('the npm package onvif is missing: run scripts/npm_setup.sh');
  process.exit(1);
}

const zelt = process.argv[2];
const USER = 'operator', PASS = 'pa55 word';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const promisify = (cam, fn, ...args) =>
  new Promise((resolve, reject) => cam[fn](...args, (err, res) => (err ? reject(err) : resolve(res))));

// A dome-sim on a free loopback port; resolves to {child, port}.
function startDome(extra) {
  return new Promise((resolve, reject) => {
    const child = spawn(zelt, ['dome-sim', '--port', '0', '--duration', '60', ...extra], {
      env: Object.assign({}, process.env, { ZELT_ONVIF_USER: USER, ZELT_ONVIF_PASSWORD: PASS }),
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) resolve({ child, port: Number(m[1]) });
    });
    child.on('exit', (code) => reject(new Error('dome-sim exited with ' + code)));
  });
}

function connect(port, opts) {
  return new Promise((resolve, reject) => {
    const cam = new onvif.Cam(Object.assign({ hostname: '127.0.0.1', port, path: '/onvif/device_service',
      username: USER, password: PASS, timeout: 5000, autoconnect: false }, opts));
    cam.connect((err) => (err ? reject(err) : resolve(cam)));
  });
}

async function drive(port, opts, label) {
  const cam = await connect(port, opts);
  assert.strictEqual(cam.activeSource.profileToken, 'dome', label + ': the PTZ profile is the active one');
  const nodes = await promisify(cam, 'getNodes');
  assert.ok(nodes.node0, label + ': the node');
  let st = await promisify(cam, 'getStatus', {});
  assert.ok(Number.isFinite(Number(st.position.x)), label + ': a position');
  // The default absolute space is degrees: pan 40, tilt -20 (20 below the horizon).
  await promisify(cam, 'absoluteMove', { x: 40, y: -20, zoom: 9.4 });
  await sleep(1000);
  st = await promisify(cam, 'getStatus', {});
  assert.ok(Math.abs(st.position.x - 40) < 0.05 && Math.abs(st.position.y + 20) < 0.05,
    label + ': AbsoluteMove arrived: ' + JSON.stringify(st.position));
  assert.strictEqual(st.moveStatus.panTilt, 'IDLE', label + ': at rest');
  await promisify(cam, 'continuousMove', { x: 30, y: 0, zoom: 0 });
  await sleep(300);
  st = await promisify(cam, 'getStatus', {});
  assert.strictEqual(st.moveStatus.panTilt, 'MOVING', label + ': ContinuousMove moves');
  assert.ok(st.position.x > 42, label + ': pan grew: ' + st.position.x);
  await promisify(cam, 'stop', { panTilt: true, zoom: true });
  await sleep(200);
  const a = await promisify(cam, 'getStatus', {});
  await sleep(200);
  const b = await promisify(cam, 'getStatus', {});
  assert.strictEqual(Number(a.position.x), Number(b.position.x), label + ': Stop stopped it');
  const uri = await promisify(cam, 'getSnapshotUri', {});
  assert.ok(/\/onvif\/snapshot\/dome\.jpg$/.test(uri.uri), label + ': snapshot URI ' + uri.uri);
  console.log('ok - ' + label);
}

async function refused(port, opts, label) {
  try {
    await connect(port, Object.assign({ password: 'wrong' }, opts));
  } catch (e) {
    console.log('ok - ' + label + ' (' + String(e.message).split('\n')[0] + ')');
    return;
  }
  throw new Error(label + ': wrong credentials were accepted');
}

async function main() {
  const domes = [];
  let failed = 0, passed = 0;
  const cases = [
    [[], { useWSSecurity: true }, 'WS-UsernameToken'],
    [['--auth', 'digest'], { useWSSecurity: false }, 'HTTP digest'],
  ];
  try {
    for (const [extra, opts, label] of cases) {
      const d = await startDome(extra);
      domes.push(d.child);
      for (const [fn, l] of [[drive, label], [refused, label + ': wrong password refused']]) {
        try {
          await fn(d.port, opts, l);
          ++passed;
        } catch (e) {
          ++failed;
          console.log('not ok - ' + l + ': ' + (e.stack || e));
        }
      }
    }
  } finally {
    for (const c of domes) c.kill('SIGTERM');
  }
  console.log(passed + ' passed, ' + failed + ' failed');
  process.exit(failed ? 1 : 0);
}

setTimeout(() => {
  console.error('the test took longer than 50 s');
  process.exit(1);
}, 50000).unref();
main().catch((e) => {
  console.error(e);
  process.exit(1);
});
