#!/usr/bin/env python3
"""The installer's workflow of zelt serve in headless Chromium, against
zelt dome-sim: calibrate by pointing the dome, not by typing angles.

Both servers run on free loopback ports; the page gets the dome's and the
master camera's addresses and credentials typed into its forms. For 12 of
the scene's ground markers the test, as the installer, holds the arrow keys
until the dome is centred on the marker (it watches the dome's true pose,
/zelt-sim/state, where a person watches the cross of the dome's view), and
clicks the marker in the master snapshot: each pair must carry the dome's
own angles, none typed. Halfway the page is reloaded and must have lost
nothing; a deleted pair comes back with Undo; the fit must be accepted.
Then 5 other markers are clicked with "sends the dome there", and the dome
must point within 0.3 degrees of each. Also: the password is in no page
storage and no field after connecting, and a page that loses the focus
stops the jog at once. Screenshots go to OUT (--readme-shots DIR: the
README's pictures of the workflow as well).

Usage: browser_pointing.py --zelt PATH/TO/zelt --out DIR [--readme-shots DIR]
"""
import base64
import json
import math
import os
import shutil
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_common import Page, arguments, check, start_server, stop_server  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

USER, PASSWORD = 'installer', 'pointing-test-pass'
# The markers that become pairs (spread over the picture) and those that
# check the fit; numbered as the simulator paints them.
PAIR_MARKERS = [2, 4, 7, 9, 11, 13, 15, 16, 20, 21, 23, 25]
CHECK_MARKERS = [3, 8, 12, 19, 22]
SPEEDS = {'fast': 25.0, 'normal': 5.0, 'fine': 1.0}  # the page's jog, degrees per second at 1x
CLOSE_DEG = 0.05  # centred: the reading is in tenths of a degree


class Sim:
    """The simulator's truth, over its digest-protected test endpoints."""

    def __init__(self, device_url):
        self.base = device_url.split('/onvif/')[0]
        pw = urllib.request.HTTPPasswordMgrWithDefaultRealm()
        pw.add_password(None, self.base, USER, PASSWORD)
        self.opener = urllib.request.build_opener(urllib.request.HTTPDigestAuthHandler(pw))

    def get(self, path):
        with self.opener.open(self.base + path, timeout=5) as r:
            return json.loads(r.read())

    def state(self):
        return self.get('/zelt-sim/state')

    def settle(self):
        """The pose once the dome has stopped (within 3 s)."""
        end = time.time() + 3
        s = self.state()
        while s['moving'] and time.time() < end:
            time.sleep(0.02)
            s = self.state()
        return s


def wrap180(a):
    return (a + 180.0) % 360.0 - 180.0


def direction(pan, tilt):
    p, t = math.radians(pan), math.radians(tilt)
    return (math.cos(t) * math.sin(p), math.cos(t) * math.cos(p), -math.sin(t))


def angle_between(a, b):
    """Degrees between two dome directions (pan, tilt)."""
    u, v = direction(*a), direction(*b)
    return math.degrees(math.acos(max(-1.0, min(1.0, sum(x * y for x, y in zip(u, v))))))


def hold(page, keys_times):
    """Holds each key for its time, all from the same moment."""
    chain = ActionChains(page.d)
    for k, _ in keys_times:
        chain.key_down(k)
    done = 0.0
    for k, t in sorted(keys_times, key=lambda kt: kt[1]):
        chain.pause(t - done)
        chain.key_up(k)
        done = t
    chain.perform()


def jog_to(page, sim, pan, tilt):
    """Arrow keys until the dome is centred on pan, tilt: a fast step, then
    finer ones. Returns the steps taken."""
    shown = None
    for step in range(10):
        s = sim.settle()
        dp, dt = wrap180(pan - s['pan']), tilt - s['tilt']
        far = max(abs(dp), abs(dt))
        if far < CLOSE_DEG:
            return step
        speed = 'fast' if far > 3 else 'normal' if far > 0.6 else 'fine'
        if speed != shown:
            Select(page.el('jog-speed')).select_by_visible_text(speed)
            shown = speed
        page.js("document.activeElement.blur()")  # the keys go to the page, not to a field
        v = SPEEDS[speed]
        keys = []
        if abs(dp) >= CLOSE_DEG:
            keys.append((Keys.ARROW_RIGHT if dp > 0 else Keys.ARROW_LEFT, abs(dp) / v))
        if abs(dt) >= CLOSE_DEG:
            keys.append((Keys.ARROW_DOWN if dt > 0 else Keys.ARROW_UP, abs(dt) / v))
        hold(page, keys)
    sys.exit(f'FAILED: the dome did not come within {CLOSE_DEG} deg of {pan:.2f}, {tilt:.2f}')


def marker_pixel(m):
    return int(m['master'][0]), int(m['master'][1])


def connect(page, device_url):
    page.type('dome-url', device_url)
    page.type('dome-user', USER)
    page.type('dome-password', PASSWORD)
    page.el('dome-connect').click()
    page.wait_text('dome-state', r'^Connected: ZELTracking dome-sim')
    page.wait_text('dome-reading', r'pan \d')
    Select(page.el('master-kind')).select_by_value('onvif')
    page.type('master-url', device_url)
    page.type('master-profile', 'master')
    page.type('master-user', USER)
    page.type('master-password', PASSWORD)
    page.el('master-take').click()
    page.wait_text('picture-size', r'^960 x 540 pixels')
    kept = page.js("return JSON.stringify(Object.assign({}, localStorage))")
    check(PASSWORD not in kept and page.value('dome-password') == '' and page.value('master-password') == ''
          and PASSWORD not in page.d.page_source,
          'after connecting, the password is in no field, no page storage and not in the page')


def focus_stops_jog(page, sim):
    """A page that loses the focus stops the jog while the key is still down."""
    page.js("document.activeElement.blur()")
    ActionChains(page.d).key_down(Keys.ARROW_LEFT).perform()
    time.sleep(0.3)
    moving = sim.state()['moving']
    page.js("window.dispatchEvent(new Event('blur'))")
    t0 = time.time()
    s = sim.settle()
    took = time.time() - t0
    ActionChains(page.d).key_up(Keys.ARROW_LEFT).perform()
    check(moving and not s['moving'] and took < 0.5,
          f'a page that loses the focus stops the jog ({took * 1000:.0f} ms)')


def collect(page, sim, markers, shots):
    """The 12 pairs by pointing, with a reload halfway."""
    steps = []
    for i, n in enumerate(PAIR_MARKERS):
        m = markers[n]
        t0 = time.time()
        steps.append(jog_to(page, sim, m['pan'], m['tilt']))
        if i == 3:
            shots.take('pointing-1-centred.png')
        s = sim.state()
        page.click_picture(*marker_pixel(m))
        page.wait_for(lambda: len(page.rows()) == i + 1, f'pair {i + 1}')
        row = page.table()[i]
        got = (round(float(row[2]) * 10), round(float(row[3]) * 10))
        want = (round((s['pan'] % 360) * 10), round(s['tilt'] * 10))
        if any(abs(g - w) > 1 for g, w in zip(got, want)) or row[:2] != [str(v) for v in marker_pixel(m)]:
            sys.exit(f'FAILED: pair {i + 1} is {row}, the dome is at {want} tenths')
        print(f'ok: pair {i + 1} (marker {n}) at {row}, {steps[-1]} jog steps, {time.time() - t0:.1f} s')
        if i == 5:
            before = page.table()
            page.d.refresh()
            page.wait_text('version', r'library')
            page.wait_for(lambda: page.table() == before, 'the pairs after the reload')
            page.wait_text('dome-state', r'^Connected')
            check(page.js("return document.getElementById('picture').naturalWidth") == 960 and
                  page.text('picture-size').startswith('960 x 540') and
                  page.value('dome-url').startswith('http://127.0.0.1'),
                  'a reload in the middle loses nothing: pairs, picture, addresses, the dome')
            Select(page.el('zoom')).select_by_value('1')
    check(True, f'12 pairs by pointing, no angle typed ({sum(steps)} jog steps in all)')


def delete_and_undo(page):
    before = page.table()
    page.rows()[2].find_element('css selector', 'button[title^=delete]').click()
    page.wait_for(lambda: len(page.rows()) == 11, 'the deleted pair')
    page.wait_text('toast-text', r'^Pair 3 deleted')
    page.el('toast-undo').click()
    page.wait_for(lambda: page.table() == before, 'the pair back')
    check(True, 'undo of a deleted pair restores it, in its place')


def checks(page, sim, markers, shots):
    """Clicks in "sends the dome there": where the dome goes."""
    Select(page.el('mode')).select_by_value('locate')
    worst = 0.0
    for i, n in enumerate(CHECK_MARKERS):
        m = markers[n]
        page.js("document.getElementById('locate-dome').textContent = '-'")
        page.click_picture(*marker_pixel(m))
        page.wait_text('locate-dome', r'^went to')
        s = sim.settle()
        off = angle_between((s['pan'], s['tilt']), (m['pan'], m['tilt']))
        worst = max(worst, off)
        print(f'   marker {n}: dome at pan {s["pan"]:.3f} tilt {s["tilt"]:.3f}, '
              f'true {m["pan"]:.3f} {m["tilt"]:.3f}: {off:.3f} deg off')
        check(off < 0.3, f'a click on marker {n} sends the dome within 0.3 deg of it ({off:.3f})')
        if i == 0:
            shots.take('pointing-3-check.png')
    return worst


class Shots:
    """Screenshots at the size of a small laptop's window, in the fitted view."""

    def __init__(self, page, out, readme):
        self.page, self.out, self.readme = page, out, readme

    def take(self, name):
        p = self.page
        zoom = p.value('zoom')
        p.d.set_window_size(1366, 768)
        Select(p.el('zoom')).select_by_value('fit')
        time.sleep(0.8)  # a fresh dome snapshot
        path = os.path.join(self.out, name)
        p.d.save_screenshot(path)
        if self.readme:
            # The README's copy at 0.6 of the size: small enough to keep.
            w, h = p.js("return [window.innerWidth, window.innerHeight]")
            shot = p.d.execute_cdp_cmd('Page.captureScreenshot', {
                'format': 'png', 'clip': {'x': 0, 'y': 0, 'width': w, 'height': h, 'scale': 0.6}})
            with open(os.path.join(self.readme, name), 'wb') as f:
                f.write(base64.b64decode(shot['data']))
        p.d.set_window_size(1600, 1000)
        Select(p.el('zoom')).select_by_value(zoom)
        time.sleep(0.2)


def main():
    start = time.time()
    a, zelt, work, downloads = arguments(
        'serve-pointing-', [('--readme-shots', 'also write the README\'s screenshots into this folder')])
    env = dict(os.environ, ZELT_ONVIF_USER=USER, ZELT_ONVIF_PASSWORD=PASSWORD)
    sim_p, device_url = start_server([zelt, 'dome-sim', '--port', '0'], work,
                                     r'(http://127\.0\.0\.1:\d+/onvif/device_service)', env)
    clean = {k: v for k, v in os.environ.items() if not k.startswith('ZELT_ONVIF_')}
    serve_p, url = start_server([zelt, 'serve', '--port', '0'], work, r'(http://127\.0\.0\.1:\d+/) ', clean)
    page = None
    try:
        sim = Sim(device_url)
        markers = {m['number']: m for m in sim.get('/zelt-sim/markers')}
        page = Page(url, downloads, size=(1600, 1000))
        shots = Shots(page, a.out, a.readme_shots)
        page.wait_text('version', r'library \d+\.\d+\.\d+')
        connect(page, device_url)
        Select(page.el('zoom')).select_by_value('1')
        focus_stops_jog(page, sim)
        collect(page, sim, markers, shots)
        delete_and_undo(page)
        shots.take('pointing-2-pairs.png')
        page.el('calibrate').click()
        verdict = page.wait_text('verdict', r'^(Accepted|Rejected)')
        check(verdict.startswith('Accepted'), f'the fit of the pointed pairs is accepted ({verdict})')
        worst = checks(page, sim, markers, shots)
        print(f'browser pointing test: {time.time() - start:.1f} s; worst check {worst:.3f} deg; '
              f'screenshots in {a.out}')
    finally:
        if page is not None:
            page.d.quit()
        stop_server(serve_p)
        stop_server(sim_p)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
