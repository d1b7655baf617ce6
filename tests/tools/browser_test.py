#!/usr/bin/env python3
"""The page of zelt serve in headless Chromium, against the command line.

Starts `zelt serve` on a free loopback port, opens a generated snapshot of
the demo's pinhole scene, drags and resizes the fisheye lens circle, adds the
demo scene's pairs by clicking the picture and typing the angles, calibrates,
and checks what the page shows and exports against `zelt calibrate` and
`zelt locate` on the exported CSV: the fitted values, the result bytes, the
JSON, the angles of a clicked point and the framing of a dragged rectangle.
Then one pan is mistyped and the page must highlight the pair that the
command line names. Screenshots go to OUT (the artefacts of the run).

Usage: browser_test.py --zelt PATH/TO/zelt --out DIR [--readme-shot FILE]
"""
import argparse
import csv
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

W, H = 1920, 1080
T0 = time.time()


def snapshot_png(path, pairs):
    """A stand-in for a master camera snapshot: sky, horizon, a ground grid
    and a marker at every pair's point (so that the screenshot shows what was
    clicked)."""
    sky = [bytes((150 + y * 60 // 300, 190 + y * 40 // 300, 235)) for y in range(300)]
    rows = []
    marks = {}
    for p in pairs:
        for dy in range(-3, 4):
            marks.setdefault(p[1] + dy, []).append(p[0])
    for y in range(H):
        if y < 300:
            row = bytearray(sky[y] * W)
        else:
            shade = 120 + (y - 300) * 60 // (H - 300)
            row = bytearray(bytes((shade - 30, shade, shade - 50)) * W)
            if (y - 300) % 90 < 2:
                row = bytearray(bytes((80, 90, 70)) * W)
            else:
                for x in range(0, W, 160):
                    row[3 * x:3 * x + 6] = bytes((80, 90, 70)) * 2
        for x in marks.get(y, []):
            lo, hi = max(0, x - 3), min(W, x + 4)
            row[3 * lo:3 * hi] = bytes((250, 250, 250)) * (hi - lo)
        rows.append(b'\x00' + bytes(row))

    def chunk(kind, data):
        c = kind + data
        return struct.pack('>I', len(data)) + c + struct.pack('>I', zlib.crc32(c) & 0xffffffff)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(b''.join(rows), 6)))
        f.write(chunk(b'IEND', b''))


def run(cmd, cwd, expect=0):
    r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=120)
    if r.returncode != expect:
        sys.exit(f'{" ".join(cmd)}: exit {r.returncode}\n{r.stdout}{r.stderr}')
    return r


class Page:
    def __init__(self, url, downloads):
        opts = webdriver.ChromeOptions()
        opts.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
        for a in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                  '--window-size=2700,1700', '--force-device-scale-factor=1',
                  '--no-first-run', '--disable-extensions', '--disable-background-networking'):
            opts.add_argument(a)
        opts.add_experimental_option('prefs', {
            'download.default_directory': downloads,
            'download.prompt_for_download': False,
        })
        driver = shutil.which('chromedriver') or '/usr/bin/chromedriver'
        self.d = webdriver.Chrome(service=Service(driver), options=opts)
        self.d.execute_cdp_cmd('Page.setDownloadBehavior',
                               {'behavior': 'allow', 'downloadPath': downloads})
        self.downloads = downloads
        self.d.get(url)
        self.wait = WebDriverWait(self.d, 20, poll_frequency=0.05)

    def el(self, id_):
        return self.d.find_element(By.ID, id_)

    def text(self, id_):
        return self.el(id_).text

    def value(self, id_):
        return self.el(id_).get_attribute('value')

    def retype(self, e, v):
        """Replaces what an input holds, as a user does: select all, type,
        leave the field."""
        e.send_keys(Keys.CONTROL, 'a')
        e.send_keys(str(v), Keys.TAB)

    def type(self, id_, v):
        e = self.el(id_)
        e.clear()
        e.send_keys(str(v))

    def viewport_point(self, x, y):
        """Viewport coordinates (integers, as a pointer gives them) inside
        picture pixel (x, y)."""
        r = self.d.execute_script(
            "const r = document.getElementById('overlay').getBoundingClientRect();"
            "return [r.left, r.top, r.width];")
        scale = r[2] / W
        return (math.ceil(r[0] + x * scale), math.ceil(r[1] + y * scale))

    def pointer(self):
        return ActionBuilder(self.d)

    def click_picture(self, x, y):
        b = self.pointer()
        b.pointer_action.move_to_location(*self.viewport_point(x, y)).click()
        b.perform()

    def drag_picture(self, x0, y0, x1, y1):
        b = self.pointer()
        p = b.pointer_action
        p.move_to_location(*self.viewport_point(x0, y0)).pointer_down()
        p.move_to_location(*self.viewport_point((x0 + x1) // 2, (y0 + y1) // 2))
        p.move_to_location(*self.viewport_point(x1, y1)).pointer_up()
        b.perform()

    def download(self, button, name):
        path = os.path.join(self.downloads, name)
        if os.path.exists(path):
            os.remove(path)
        self.el(button).click()
        for _ in range(100):
            if os.path.exists(path) and not os.path.exists(path + '.crdownload'):
                with open(path, 'rb') as f:
                    return f.read()
            time.sleep(0.1)
        sys.exit(f'{name}: not downloaded')

    def wait_text(self, id_, pattern):
        try:
            self.wait.until(lambda d: re.search(pattern, self.text(id_)))
        except Exception:
            sys.exit(f'#{id_}: expected /{pattern}/, shows {self.text(id_)!r}')
        return self.text(id_)


def check(cond, what):
    if not cond:
        sys.exit('FAILED: ' + what)
    print(f'ok ({time.time() - T0:5.1f} s): {what}')


def read_pairs(path):
    with open(path) as f:
        rows = list(csv.DictReader(line for line in f if not line.startswith('#')))
    return [(int(r['x']), int(r['y']), int(r['pan']), int(r['tilt'])) for r in rows]


def locate_cli(zelt, work, args):
    out = run([zelt, 'locate', 'cli.bin', '--json'] + args, work).stdout
    j = json.loads(out)
    return j['pan'], j['tilt'], j['zoom']


def shown_location(page):
    nums = [int(re.search(r'\((-?\d+)\)', page.text(i)).group(1))
            for i in ('locate-pan', 'locate-tilt', 'locate-zoom')]
    return tuple(nums)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--zelt', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--readme-shot', help='also write the README screenshot here')
    a = ap.parse_args()
    start = time.time()
    zelt = os.path.abspath(a.zelt)
    os.makedirs(a.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix='serve-browser-', dir=a.out)
    downloads = os.path.join(work, 'downloads')
    os.makedirs(downloads)

    # The demo's pairs (its tracking runs are not needed here).
    run([zelt, 'demo', '-q', '--duration', '1', '-o', 'demo'], work)
    pairs = read_pairs(os.path.join(work, 'demo', 'pairs-pinhole.csv'))
    shot = os.path.join(work, 'snapshot.png')
    snapshot_png(shot, pairs)

    server = subprocess.Popen([zelt, 'serve', '--port', '0'], cwd=work, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    page = None
    try:
        line = server.stdout.readline()
        m = re.match(r'zelt serve: (http://127\.0\.0\.1:\d+/) ', line)
        check(m is not None, f'zelt serve listens on the loopback address ({line.strip()})')
        page = Page(m.group(1), downloads)
        check(page.d.title == 'zelt calibration workbench', 'the page loads')
        page.wait_text('version', r'library \d+\.\d+\.\d+')

        # Step 1: the snapshot, viewed 1:1 so that a click hits one pixel.
        page.el('picture-file').send_keys(shot)
        page.wait_text('picture-size', r'1920 x 1080 pixels')
        Select(page.el('zoom')).select_by_value('1')

        # The fisheye lens circle: drag the centre, then the rim.
        Select(page.el('model')).select_by_value('fisheye')
        check((page.value('lens-cx'), page.value('lens-cy'), page.value('lens-cr')) ==
              ('960', '540', '540'), 'the lens circle starts centred, as large as fits')
        page.drag_picture(960, 540, 1000, 560)
        check((page.value('lens-cx'), page.value('lens-cy')) == ('1000', '560'),
              'dragging the centre moves the lens circle')
        page.drag_picture(1000 + 540, 560, 1000 + 500, 560)
        check(page.value('lens-cr') == '500', 'dragging the rim resizes the lens circle (' + page.value('lens-cr') + ')')
        check('centre 4267, 4248, radius 3793' in page.text('lens-units'),
              'the circle is shown in the library\'s units too')
        Select(page.el('model')).select_by_value('pinhole')

        # Step 2: the pairs, clicked and typed.
        for x, y, pan, tilt in pairs:
            page.click_picture(x, y)
            got = tuple(page.d.execute_script(
                "return [document.getElementById('pend-x').value,"
                " document.getElementById('pend-y').value]"))
            if got != (str(x), str(y)):
                sys.exit(f'FAILED: a click on pixel {x},{y} marks {got}')
            # The page empties both fields after each pair and puts the
            # cursor into the pan field; Enter adds the pair.
            page.d.switch_to.active_element.send_keys(f'{pan / 10:.1f}', Keys.TAB,
                                                      f'{tilt / 10:.1f}', Keys.ENTER)
        print('ok: every click marked its pixel')
        rows = page.d.find_elements(By.CSS_SELECTOR, '#pairs tbody tr')
        check(len(rows) == len(pairs), f'{len(pairs)} pairs listed')

        # A pair's point dragged away and back: the list follows.
        x, y = pairs[0][:2]
        page.drag_picture(x, y, x + 30, y + 20)
        first = page.d.find_elements(By.CSS_SELECTOR, '#pairs tbody tr')[0]
        moved = tuple(first.find_element(By.CSS_SELECTOR, f'input[data-key={k}]')
                      .get_attribute('value') for k in 'xy')
        check(moved == (str(x + 30), str(y + 20)), f'a dragged pair moves in the list {moved}')
        page.drag_picture(x + 30, y + 20, x, y)

        csv_text = page.download('export-csv', 'pairs.csv').decode()
        want_csv = 'x,y,pan,tilt\n' + ''.join(f'{x},{y},{p},{t}\n' for x, y, p, t in pairs)
        check(csv_text == want_csv, 'the exported CSV holds the demo pairs')
        with open(os.path.join(work, 'page-pairs.csv'), 'w') as f:
            f.write(csv_text)

        # Step 3: calibrate, against the command line on the exported CSV.
        page.el('calibrate').click()
        verdict = page.wait_text('verdict', r'^(Accepted|Rejected)')
        cli = run([zelt, 'calibrate', 'page-pairs.csv', '-o', 'cli.bin'], work).stdout
        fit = re.search(r'^  (fx .*)$', cli, re.M).group(1)
        check(page.text('fit-values') == fit, f'the page shows the fit of zelt calibrate ({fit})')
        back = re.search(r'median ([\d.]+), max ([\d.]+) degrees off \(line (\d+)\)', cli)
        check(verdict.startswith(f'Accepted: pairs located back median {back.group(1)}\u00b0, '
                                 f'max {back.group(2)}\u00b0 (pair {int(back.group(3)) - 1})'),
              f'the verdict agrees with zelt calibrate ({verdict})')
        arrows = page.d.find_elements(By.CSS_SELECTOR, '#overlay line.arrow')
        check(len(arrows) == len(pairs), 'every pair has its error arrow')
        with open(os.path.join(work, 'cli.bin'), 'rb') as f:
            check(page.download('export-bin', 'calibration.bin') == f.read(),
                  'the exported .bin equals the one of zelt calibrate')
        with open(os.path.join(work, 'cli.json'), 'rb') as f:
            check(page.download('export-json', 'calibration.json') == f.read(),
                  'the exported .json equals the one of zelt calibrate')

        # Clicks and a rectangle locate as zelt locate does.
        check(Select(page.el('mode')).first_selected_option.get_attribute('value') == 'locate',
              'after an accepted fit a click locates')
        for x, y in ((1234, 567), (300, 900), (1800, 200)):
            page.click_picture(x, y)
            page.wait_text('locate-at', rf'point \({x}, {y}\)')
            page.wait_text('locate-pan', r'\(')
            want = locate_cli(zelt, work, ['--point', f'{x},{y}'])
            check(shown_location(page) == want, f'point {x},{y} is located as by zelt locate {want}')
        page.drag_picture(700, 400, 900, 560)
        page.wait_text('locate-at', r'rectangle \(700, 400, 900, 560\)')
        page.wait_text('locate-zoom', r'\(')
        want = locate_cli(zelt, work, ['--rect', '700,400,900,560'])
        check(shown_location(page) == want, f'the dragged rectangle is framed as by zelt locate {want}')
        page.d.save_screenshot(os.path.join(a.out, 'serve-accepted.png'))

        # The ground-plane model, chosen on the page: the same result as
        # zelt calibrate --model ground-plane on the same pairs.
        Select(page.el('cali-model')).select_by_value('ground-plane')
        page.wait_text('verdict', 'calibrate again')
        page.el('calibrate').click()
        page.wait_text('fit-values', r'^ground plane: ')
        run([zelt, 'calibrate', 'page-pairs.csv', '--model', 'ground-plane', '-o', 'gp.bin'], work)
        with open(os.path.join(work, 'gp.bin'), 'rb') as f:
            check(page.download('export-bin', 'calibration.bin') == f.read(),
                  'the ground-plane .bin equals the one of zelt calibrate --model ground-plane')
        Select(page.el('cali-model')).select_by_value('colocated')
        page.el('calibrate').click()
        page.wait_text('fit-values', r'^fx ')

        # A mistyped pan: the pair that zelt calibrate names is highlighted.
        bad = 6
        pan_input = page.d.find_elements(By.CSS_SELECTOR, '#pairs tbody tr')[bad].find_element(
            By.CSS_SELECTOR, 'input[data-key=pan]')
        wrong = (pairs[bad][2] + 150) % 3600
        page.retype(pan_input, f'{wrong / 10:.1f}')
        page.wait_text('verdict', 'calibrate again')
        page.el('calibrate').click()
        page.wait_text('verdict', r'^Rejected')
        check(page.d.find_elements(By.CSS_SELECTOR, '#pairs tbody tr')[bad].find_element(
            By.CSS_SELECTOR, 'input[data-key=pan]').get_attribute('value') == f'{wrong / 10:.1f}',
            'the pan is edited in the list')
        bad_csv = csv_text.splitlines()
        bad_csv[bad + 1] = f'{pairs[bad][0]},{pairs[bad][1]},{wrong},{pairs[bad][3]}'
        with open(os.path.join(work, 'bad-pairs.csv'), 'w') as f:
            f.write('\n'.join(bad_csv) + '\n')
        err = run([zelt, 'calibrate', 'bad-pairs.csv', '-o', 'bad.bin'], work, expect=3).stderr
        named = [int(n) - 1 for n in re.findall(r'suspect: bad-pairs\.csv:(\d+):', err)]
        rows = page.d.find_elements(By.CSS_SELECTOR, '#pairs tbody tr')
        marked = [i for i, r in enumerate(rows) if 'suspect' in r.get_attribute('class')]
        check(marked and marked == sorted(n - 1 for n in named),
              f'the suspect pairs of zelt calibrate are highlighted (rows {marked})')
        check(f'Suspect: without pair {bad + 1}' in page.text('messages'),
              'the suspect pair is named')
        page.d.save_screenshot(os.path.join(a.out, 'serve-rejected.png'))

        # A fresh page: the CSV and the result of the command line imported,
        # a click located as by zelt locate.
        page.d.refresh()
        page.wait_text('version', r'library')
        page.el('picture-file').send_keys(shot)
        page.wait_text('picture-size', r'1920 x 1080 pixels')
        Select(page.el('zoom')).select_by_value('1')
        page.el('import-csv').send_keys(os.path.join(work, 'page-pairs.csv'))
        page.wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, '#pairs tbody tr')) == len(pairs))
        check(page.download('export-csv', 'pairs.csv').decode() == csv_text,
              'an imported CSV exports unchanged')
        page.el('import-result').send_keys(os.path.join(work, 'cli.json') + '\n' +
                                           os.path.join(work, 'cli.bin'))
        page.wait_text('verdict', r'^Imported result: pinhole, 24 bytes')
        check(page.text('fit-values') == fit, 'the imported result shows its fit')
        page.click_picture(1500, 800)
        page.wait_text('locate-pan', r'\(')
        want = locate_cli(zelt, work, ['--point', '1500,800'])
        check(shown_location(page) == want, f'the imported result locates as zelt locate {want}')

        # The README picture: the accepted fit, the whole page in view.
        page.el('calibrate').click()
        page.wait_text('verdict', r'^Accepted')
        page.d.set_window_size(1500, 1100)
        Select(page.el('zoom')).select_by_value('fit')
        page.click_picture(1234, 567)
        page.wait_text('locate-pan', r'\(')
        readme = os.path.join(a.out, 'serve-page.png')
        page.d.save_screenshot(readme)
        if a.readme_shot:
            shutil.copyfile(readme, a.readme_shot)
        print(f'browser test: {time.time() - start:.1f} s; screenshots in {a.out}')
    finally:
        if page is not None:
            page.d.quit()
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
