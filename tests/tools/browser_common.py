"""What the browser tests of zelt serve share: headless Chromium driven by
Selenium (both from scripts/packages.txt), the page's elements, pointer
clicks and drags on picture pixels, downloads, bounded waits, and the
servers the tests start on free loopback ports."""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

T0 = time.time()


def arguments(prefix, extra=()):
    """The options every browser test takes (--zelt, --out, and `extra`:
    (name, help) pairs), the zelt binary's absolute path, and a fresh work
    folder with its downloads folder, under OUT."""
    ap = argparse.ArgumentParser()
    ap.add_argument('--zelt', required=True)
    ap.add_argument('--out', required=True)
    for name, help_text in extra:
        ap.add_argument(name, help=help_text)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix=prefix, dir=a.out)
    downloads = os.path.join(work, 'downloads')
    os.makedirs(downloads)
    return a, os.path.abspath(a.zelt), work, downloads


def check(cond, what):
    if not cond:
        sys.exit('FAILED: ' + what)
    print(f'ok ({time.time() - T0:5.1f} s): {what}', flush=True)


def run(cmd, cwd, expect=0):
    r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=120)
    if r.returncode != expect:
        sys.exit(f'{" ".join(cmd)}: exit {r.returncode}\n{r.stdout}{r.stderr}')
    return r


def start_server(cmd, cwd, pattern, env=None):
    """A server of ours on a free port: the process and the address its
    first line of output names."""
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         env=env)
    line = p.stdout.readline()
    m = re.search(pattern, line)
    if m is None:
        p.kill()
        sys.exit(f'{" ".join(cmd)}: no address in its first line {line!r}')
    return p, m.group(1)


def stop_server(p):
    p.terminate()
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()


class Page:
    def __init__(self, url, downloads, size=(2700, 1700)):
        opts = webdriver.ChromeOptions()
        opts.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
        for a in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                  f'--window-size={size[0]},{size[1]}', '--force-device-scale-factor=1',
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
        return self.d.find_element('id', id_)

    def text(self, id_):
        return self.d.execute_script(f"return document.getElementById('{id_}').textContent")

    def value(self, id_):
        return self.el(id_).get_attribute('value')

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def retype(self, e, v):
        """Replaces what an input holds, as a user does: select all, type,
        leave the field."""
        e.send_keys(Keys.CONTROL, 'a')
        e.send_keys(str(v), Keys.TAB)

    def type(self, id_, v):
        e = self.el(id_)
        e.clear()
        e.send_keys(str(v))

    def picture_width(self):
        return self.js("return document.getElementById('picture').naturalWidth")

    def viewport_point(self, x, y):
        """Viewport coordinates (integers, as a pointer gives them) inside
        picture pixel (x, y)."""
        r = self.js("const r = document.getElementById('overlay').getBoundingClientRect();"
                    "return [r.left, r.top, r.width];")
        scale = r[2] / self.picture_width()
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

    def download(self, button, name, then=None):
        """Clicks `button` (then `then`, a dialog's button) and returns the
        bytes of the file the page saves as `name`."""
        path = os.path.join(self.downloads, name)
        if os.path.exists(path):
            os.remove(path)
        self.el(button).click()
        if then is not None:
            self.wait.until(lambda d: d.find_element('id', then).is_displayed())
            self.el(then).click()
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

    def wait_for(self, cond, what):
        try:
            self.wait.until(lambda d: cond())
        except Exception:
            sys.exit('FAILED: waiting for ' + what)

    def rows(self):
        return self.d.find_elements('css selector', '#pairs tbody tr')

    def table(self):
        """The pairs as the list shows them: (x, y, pan, tilt) as typed."""
        return self.js(
            "return Array.from(document.querySelectorAll('#pairs tbody tr')).map((tr) =>"
            " ['x', 'y', 'pan', 'tilt'].map((k) => tr.querySelector('input[data-key=' + k + ']').value))")

    def answer_dialog(self, button_value):
        self.wait.until(lambda d: d.find_element('id', 'ask').is_displayed())
        self.el('ask-' + button_value).click()
        self.wait.until(lambda d: not d.find_element('id', 'ask').is_displayed())

    def in_view(self, id_):
        """Whether the element is wholly inside the window, without scrolling."""
        return self.js(
            f"const r = document.getElementById('{id_}').getBoundingClientRect();"
            "return r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight"
            " && r.right <= window.innerWidth;")
