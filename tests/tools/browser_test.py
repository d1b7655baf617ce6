#!/usr/bin/env python3
"""The page of zelt serve in headless Chromium, against the command line,
without a dome: the angles typed.

Starts `zelt serve` on a free loopback port, opens a generated snapshot of
the demo's pinhole scene, drags and resizes the fisheye lens circle, adds the
demo scene's pairs by clicking the picture and typing the angles, calibrates,
and checks what the page shows and exports against `zelt calibrate` and
`zelt locate` on the exported CSV: the fitted values, the result bytes, the
JSON, the angles of a clicked point and the framing of a dragged rectangle.
Then one pan is mistyped and the page must highlight the pair that the
command line names. On the way, the mended faults of the page: errors that
outlived their cause, the click mode that changed by itself, "35,5" read as
355, a new picture that kept the old lens circle and pairs without asking,
an imported result whose lens was drawn at another radius than the one
used, the verdict below the fold at 1366x768 and 1600x900, picture sizes
exported without being asked, fields without help, the dome's field of view
that the page could not send. Screenshots go to OUT.

Usage: browser_test.py --zelt PATH/TO/zelt --out DIR
"""
import csv
import json
import math
import os
import re
import shutil
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_common import Page, arguments, check, run, start_server, stop_server  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

W, H = 1920, 1080


def snapshot_png(path, pairs, w=W, h=H):
    """A stand-in for a master camera snapshot: sky, horizon, a ground grid
    and a marker at every pair's point (so that the screenshot shows what was
    clicked)."""
    top = h * 300 // 1080
    sky = [bytes((150 + y * 60 // top, 190 + y * 40 // top, 235)) for y in range(top)]
    rows = []
    marks = {}
    for p in pairs:
        for dy in range(-3, 4):
            marks.setdefault(p[1] + dy, []).append(p[0])
    for y in range(h):
        if y < top:
            row = bytearray(sky[y] * w)
        else:
            shade = 120 + (y - top) * 60 // (h - top)
            row = bytearray(bytes((shade - 30, shade, shade - 50)) * w)
            if (y - top) % 90 < 2:
                row = bytearray(bytes((80, 90, 70)) * w)
            else:
                for x in range(0, w, 160):
                    row[3 * x:3 * x + 6] = bytes((80, 90, 70)) * 2
        for x in marks.get(y, []):
            lo, hi = max(0, x - 3), min(w, x + 4)
            row[3 * lo:3 * hi] = bytes((250, 250, 250)) * (hi - lo)
        rows.append(b'\x00' + bytes(row))

    def chunk(kind, data):
        c = kind + data
        return struct.pack('>I', len(data)) + c + struct.pack('>I', zlib.crc32(c) & 0xffffffff)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(b''.join(rows), 6)))
        f.write(chunk(b'IEND', b''))


def read_pairs(path):
    with open(path) as f:
        rows = list(csv.DictReader(line for line in f if not line.startswith('#')))
    return [(int(r['x']), int(r['y']), int(r['pan']), int(r['tilt'])) for r in rows]


def locate_cli(zelt, work, args, result='cli.bin'):
    out = run([zelt, 'locate', result, '--json'] + args, work).stdout
    j = json.loads(out)
    return j['pan'], j['tilt'], j['zoom']


def shown_location(page):
    return tuple(int(re.search(r'\((-?\d+)\)', page.text(i)).group(1))
                 for i in ('locate-pan', 'locate-tilt', 'locate-zoom'))


def open_setup(page):
    page.js("document.getElementById('step-setup').open = true")


def open_picture(page, path, size):
    page.el('picture-file').send_keys(path)
    page.wait_text('picture-size', rf'^{size[0]} x {size[1]} pixels')


def lens_and_stale_errors(page, shot):
    """Before the picture: errors that name it; they go once it is opened."""
    page.el('add-pair').click()
    page.wait_text('pair-error', 'Open the snapshot first')
    page.el('calibrate').click()
    page.wait_text('verdict', 'Open the snapshot first')
    open_picture(page, shot, (W, H))
    check(page.text('pair-error') == '' and 'snapshot first' not in page.text('verdict'),
          'the errors about the missing picture go once it is opened')
    Select(page.el('zoom')).select_by_value('1')

    # The fisheye lens circle: drag the centre, then the rim.
    open_setup(page)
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


def type_pairs(page, pairs):
    for x, y, pan, tilt in pairs:
        page.click_picture(x, y)
        got = (page.value('pend-x'), page.value('pend-y'))
        if got != (str(x), str(y)):
            sys.exit(f'FAILED: a click on pixel {x},{y} marks {got}')
        # The page puts the cursor into the pan field; Enter adds the pair.
        page.d.switch_to.active_element.send_keys(f'{pan / 10:.1f}', Keys.TAB,
                                                  f'{tilt / 10:.1f}', Keys.ENTER)
    print('ok: every click marked its pixel')
    check(len(page.rows()) == len(pairs), f'{len(pairs)} pairs listed')


def decimal_comma(page, n):
    """"35,5" is 35.5; "3,5,5" is refused with a message, never read as 355."""
    page.click_picture(700, 700)
    page.d.switch_to.active_element.send_keys('35,5', Keys.TAB, '3,5,5', Keys.ENTER)
    page.wait_text('pair-error', r'tilt: "3,5,5" is not a number')
    check(len(page.rows()) == n, 'a tilt of "3,5,5" is refused with a message')
    page.retype(page.el('tilt'), '10,5')
    page.el('add-pair').click()
    page.wait_for(lambda: len(page.rows()) == n + 1, 'the pair with decimal commas')
    check(page.table()[-1] == ['700', '700', '35.5', '10.5'] and page.text('pair-error') == '',
          'a pan of "35,5" and a tilt of "10,5" are 35.5 and 10.5 degrees')
    page.el('undo').click()
    page.wait_for(lambda: len(page.rows()) == n, 'undo of the added pair')
    page.el('redo').click()
    page.wait_for(lambda: len(page.rows()) == n + 1, 'redo of the added pair')
    page.js("document.activeElement.blur()")
    page.d.switch_to.active_element.send_keys(Keys.CONTROL, 'z')
    page.wait_for(lambda: len(page.rows()) == n, 'Ctrl+Z')
    check(True, 'undo, redo and Ctrl+Z step through the edits')


def calibrate_against_cli(page, zelt, work, pairs, csv_text):
    page.el('calibrate').click()
    verdict = page.wait_text('verdict', r'^(Accepted|Rejected)')
    cli = run([zelt, 'calibrate', 'page-pairs.csv', '-o', 'cli.bin'], work).stdout
    fit = re.search(r'^  (fx .*)$', cli, re.M).group(1)
    check(page.text('fit-values') == fit, f'the page shows the fit of zelt calibrate ({fit})')
    back = re.search(r'median ([\d.]+), max ([\d.]+) degrees off \(line (\d+)\)', cli)
    check(verdict.startswith(f'Accepted: pairs located back median {back.group(1)}\u00b0, '
                             f'max {back.group(2)}\u00b0 (pair {int(back.group(3)) - 1})'),
          f'the verdict agrees with zelt calibrate ({verdict})')
    arrows = page.d.find_elements('css selector', '#overlay line.arrow')
    check(len(arrows) == len(pairs), 'every pair has its error arrow')
    with open(os.path.join(work, 'cli.bin'), 'rb') as f:
        check(page.download('export-bin', 'calibration.bin') == f.read(),
              'the exported .bin equals the one of zelt calibrate')
    # The first .json asks for the dome and tracking picture sizes, with
    # the defaults shown.
    page.el('export-json').click()
    page.wait_for(lambda: page.el('ask').is_displayed(), 'the picture sizes asked')
    check((page.value('ask-dome-size'), page.value('ask-track-size')) == ('1920 x 1080', '960 x 540'),
          'the export asks for the dome and tracking picture sizes, defaults shown')
    page.js("document.getElementById('ask').close('cancel')")
    with open(os.path.join(work, 'cli.json'), 'rb') as f:
        check(page.download('export-json', 'calibration.json', then='ask-export') == f.read(),
              'the exported .json equals the one of zelt calibrate')
    return fit


def layouts(page):
    """The verdict and the Calibrate button in view without scrolling."""
    for size in ((1366, 768), (1600, 900)):
        page.d.set_window_size(*size)
        time.sleep(0.2)
        check(page.in_view('calibrate') and page.in_view('verdict'),
              f'the verdict and Calibrate are in view at {size[0]}x{size[1]}')
    page.d.save_screenshot(os.path.join(page.out, 'serve-1600x900.png'))
    page.d.set_window_size(2700, 1700)
    time.sleep(0.2)


def locations(page, zelt, work):
    check(Select(page.el('mode')).first_selected_option.get_attribute('value') == 'pair',
          'after an accepted fit a click still adds a pair: the mode is the user\'s')
    page.js("document.getElementById('direction').previousElementSibling"
            ".querySelector('button.help').click()")
    check('forward frames the rectangle' in page.text('helpbox'), 'the zoom rule has its help')
    Select(page.el('mode')).select_by_value('locate')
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
    page.d.save_screenshot(os.path.join(page.out, 'serve-accepted.png'))


def ground_plane(page, zelt, work):
    """The ground-plane model, chosen on the page: the same result as zelt
    calibrate --model ground-plane on the same pairs."""
    open_setup(page)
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


def dome_field_of_view(page, zelt, work):
    """The dome's field of view typed on the page goes into the fit's setup:
    the exported .json equals that of zelt calibrate --dome-hfov; a wrong
    value is refused with a message, an empty field leaves it unset."""
    open_setup(page)
    check(page.value('dome-hfov') == '', 'the dome\'s field of view starts unset (the library\'s 6 degrees)')
    page.retype(page.el('dome-hfov'), 'wide')
    page.wait_text('setup-error', r'dome field of view: "wide" is not a number')
    check(page.value('dome-hfov') == '', 'a field of view of "wide" is refused, the field shows the value kept')
    page.retype(page.el('dome-hfov'), '54,1')
    page.wait_text('verdict', 'calibrate again')
    page.el('calibrate').click()
    page.wait_text('verdict', r'^Accepted')
    run([zelt, 'calibrate', 'page-pairs.csv', '--dome-hfov', '54.1', '-o', 'fov.bin'], work)
    with open(os.path.join(work, 'fov.json'), 'rb') as f:
        got = page.download('export-json', 'calibration.json')
        check(got == f.read() and b'"dome_hfov": 541' in got,
              'a field of view of "54,1" reaches the fit: the .json of zelt calibrate --dome-hfov 54.1')
    page.el('dome-hfov').send_keys(Keys.CONTROL, 'a')
    page.el('dome-hfov').send_keys(Keys.DELETE, Keys.TAB)
    page.wait_text('verdict', 'calibrate again')
    page.el('calibrate').click()
    page.wait_text('verdict', r'^Accepted')
    check(b'dome_hfov' not in page.download('export-json', 'calibration.json'),
          'an emptied field leaves the field of view unset')


def suspect(page, zelt, work, pairs, csv_text):
    """A mistyped pan: the pair that zelt calibrate names is highlighted."""
    bad = 6
    pan_input = page.rows()[bad].find_element('css selector', 'input[data-key=pan]')
    wrong = (pairs[bad][2] + 150) % 3600
    page.retype(pan_input, f'{wrong / 10:.1f}')
    page.wait_text('verdict', 'calibrate again')
    page.el('calibrate').click()
    page.wait_text('verdict', r'^Rejected')
    check(page.table()[bad][2] == f'{wrong / 10:.1f}', 'the pan is edited in the list')
    bad_csv = csv_text.splitlines()
    bad_csv[bad + 1] = f'{pairs[bad][0]},{pairs[bad][1]},{wrong},{pairs[bad][3]}'
    with open(os.path.join(work, 'bad-pairs.csv'), 'w') as f:
        f.write('\n'.join(bad_csv) + '\n')
    err = run([zelt, 'calibrate', 'bad-pairs.csv', '-o', 'bad.bin'], work, expect=3).stderr
    named = [int(n) - 1 for n in re.findall(r'suspect: bad-pairs\.csv:(\d+):', err)]
    marked = [i for i, r in enumerate(page.rows()) if 'suspect' in r.get_attribute('class')]
    check(marked and marked == sorted(n - 1 for n in named),
          f'the suspect pairs of zelt calibrate are highlighted (rows {marked})')
    check(f'Suspect: without pair {bad + 1}' in page.text('messages'), 'the suspect pair is named')
    page.d.save_screenshot(os.path.join(page.out, 'serve-rejected.png'))


def new_pictures(page, work, pairs):
    """A second picture asks about the pairs; the lens circle fits it."""
    n = len(page.rows())
    half = os.path.join(work, 'half.png')
    snapshot_png(half, [(x // 2, y // 2) for x, y, _, _ in pairs], W // 2, H // 2)
    page.el('picture-file').send_keys(half)
    page.answer_dialog('keep')
    page.wait_text('picture-size', r'^960 x 540 pixels')
    first = [str(math.floor(pairs[0][0] / 2 + 0.5)), str(math.floor(pairs[0][1] / 2 + 0.5))]
    check(len(page.rows()) == n and page.table()[0][:2] == first,
          'a new picture of the same view keeps the pairs, scaled to its size')
    check((page.value('lens-cx'), page.value('lens-cy'), page.value('lens-cr')) == ('480', '270', '270'),
          'the lens circle is fitted to the new picture')
    page.el('picture-file').send_keys(half)
    page.answer_dialog('fresh')
    page.wait_for(lambda: len(page.rows()) == 0, 'the pairs cleared')
    page.el('undo').click()
    page.wait_for(lambda: len(page.rows()) == n, 'the pairs back')
    check(True, 'starting afresh clears the pairs, and Undo brings them back')


def reload_and_import(page, zelt, work, shot, csv_text, fit, demo):
    """A reload loses nothing; a new project, the CSV and the result of the
    command line imported, a click located as by zelt locate; a fisheye
    result's lens is the one drawn and used."""
    before = page.table()
    page.d.refresh()
    page.wait_text('version', r'library')
    page.wait_for(lambda: page.table() == before, 'the pairs after a reload')
    check(page.text('picture-size').startswith('960 x 540'), 'a reload loses neither the pairs nor the picture')
    saved = page.download('project-save', 'workbench-project.json')
    with open(os.path.join(work, 'project.json'), 'wb') as f:
        f.write(saved)
    page.el('project-new').click()
    page.wait_for(lambda: len(page.rows()) == 0, 'a new project')
    page.el('project-open').send_keys(os.path.join(work, 'project.json'))
    page.wait_for(lambda: page.table() == before, 'the pairs of the project file')
    check(page.text('picture-size').startswith('960 x 540') and
          page.js("return document.getElementById('picture').naturalWidth") == 960,
          'a saved project file opens with its pairs and its picture')
    page.el('project-new').click()
    page.wait_for(lambda: len(page.rows()) == 0, 'a new project')
    open_picture(page, shot, (W, H))
    Select(page.el('zoom')).select_by_value('1')
    page.el('import-csv').send_keys(os.path.join(work, 'page-pairs.csv'))
    page.wait_for(lambda: len(page.rows()) == len(csv_text.splitlines()) - 1, 'the imported pairs')
    check(page.download('export-csv', 'pairs.csv').decode() == csv_text, 'an imported CSV exports unchanged')
    page.el('import-result').send_keys(os.path.join(work, 'cli.json') + '\n' + os.path.join(work, 'cli.bin'))
    page.wait_text('verdict', r'^Imported result: pinhole, 24 bytes')
    check(page.text('fit-values') == fit, 'the imported result shows its fit')
    page.click_picture(1500, 800)
    page.wait_text('locate-pan', r'\(')
    want = locate_cli(zelt, work, ['--point', '1500,800'])
    check(shown_location(page) == want, f'the imported result locates as zelt locate {want}')

    page.el('project-new').click()
    page.wait_for(lambda: len(page.rows()) == 0, 'another new project')
    page.el('import-result').send_keys(os.path.join(demo, 'calibration-fisheye.json'))
    page.wait_text('verdict', r'^Imported result: fisheye')
    fish = os.path.join(work, 'fisheye.png')
    snapshot_png(fish, [], 2048, 2048)
    page.el('picture-file').send_keys(fish)
    page.answer_dialog('keep')
    page.wait_text('picture-size', r'^2048 x 2048')
    drawn = page.js("return document.querySelector('#overlay circle').getAttribute('r')")
    check((page.value('lens-cr'), drawn) == ('1000', '1000'),
          'an imported fisheye result keeps its lens circle (radius 1000) on a picture of its size')
    # Its dome's field of view (the demo's 54.1 degrees) comes with it and
    # goes with every location: a rectangle is framed as zelt locate frames
    # it with the .json (not with the library's 6 degrees).
    check(page.value('dome-hfov') == '54.1', 'an imported result brings its dome\'s field of view')
    Select(page.el('zoom')).select_by_value('fit')
    page.drag_picture(1300, 700, 1450, 850)
    at = page.wait_text('locate-at', r'rectangle \(\d+, \d+, \d+, \d+\)')
    page.wait_text('locate-zoom', r'\(')
    rect = re.search(r'rectangle \(([\d, ]+)\)', at).group(1).replace(' ', '')
    fish_json = os.path.join(demo, 'calibration-fisheye.json')
    want = locate_cli(zelt, work, ['--rect', rect], fish_json)
    narrow = locate_cli(zelt, work, ['--rect', rect, '--dome-hfov', '6'], fish_json)
    check(shown_location(page) == want and want[2] != narrow[2],
          f'a fisheye rectangle is framed with the result\'s field of view {want} (6 degrees: {narrow})')


def main():
    start = time.time()
    a, zelt, work, downloads = arguments('serve-browser-')

    # The demo's pairs (its tracking runs are not needed here).
    run([zelt, 'demo', '-q', '--duration', '1', '-o', 'demo'], work)
    demo = os.path.join(work, 'demo')
    pairs = read_pairs(os.path.join(demo, 'pairs-pinhole.csv'))
    shot = os.path.join(work, 'snapshot.png')
    snapshot_png(shot, pairs)

    server, url = start_server([zelt, 'serve', '--port', '0'], work, r'(http://127\.0\.0\.1:\d+/) ')
    page = None
    try:
        page = Page(url, downloads)
        page.out = a.out
        check(page.d.title == 'zelt calibration workbench', 'the page loads')
        page.wait_text('version', r'library \d+\.\d+\.\d+')
        lens_and_stale_errors(page, shot)
        type_pairs(page, pairs)
        decimal_comma(page, len(pairs))

        # A pair's point dragged away and back: the list follows.
        x, y = pairs[0][:2]
        page.drag_picture(x, y, x + 30, y + 20)
        check(page.table()[0][:2] == [str(x + 30), str(y + 20)], 'a dragged pair moves in the list')
        page.drag_picture(x + 30, y + 20, x, y)

        csv_text = page.download('export-csv', 'pairs.csv').decode()
        want_csv = 'x,y,pan,tilt\n' + ''.join(f'{x},{y},{p},{t}\n' for x, y, p, t in pairs)
        check(csv_text == want_csv, 'the exported CSV holds the demo pairs')
        with open(os.path.join(work, 'page-pairs.csv'), 'w') as f:
            f.write(csv_text)
        fit = calibrate_against_cli(page, zelt, work, pairs, csv_text)
        layouts(page)
        locations(page, zelt, work)
        ground_plane(page, zelt, work)
        dome_field_of_view(page, zelt, work)
        Select(page.el('mode')).select_by_value('pair')
        suspect(page, zelt, work, pairs, csv_text)
        new_pictures(page, work, pairs)
        Select(page.el('mode')).select_by_value('locate')
        reload_and_import(page, zelt, work, shot, csv_text, fit, demo)
        print(f'browser test: {time.time() - start:.1f} s; screenshots in {a.out}')
    finally:
        if page is not None:
            page.d.quit()
        stop_server(server)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
