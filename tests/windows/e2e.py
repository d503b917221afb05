#!/usr/bin/env python3
"""End-to-end test of QuillrockRU.exe: the cross-built program runs under wine on a virtual X
display (Xvfb), driven by xdotool and photographed with ImageMagick.

Exit code 0 when every step passed, 1 on the first failure, 77 (reported as skipped) when wine,
Xvfb, xdotool, ImageMagick or the test builds are missing.
"""
import argparse
import glob
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_e2e_data  # noqa: E402

SKIP = 77
CLIENT_W, CLIENT_H = 768, 672
SMALLEST_W, SMALLEST_H = 256, 224  # the smallest client area the program allows
SCREEN_W, SCREEN_H = 1280, 1024
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Failure(Exception):
    pass


def check(condition, what, detail=None):
    if not condition:
        raise Failure(what if detail is None else '%s (%s)' % (what, detail))
    print('  ok: ' + what, flush=True)


def skip(reason):
    print('windows_e2e: skipped: ' + reason, flush=True)
    sys.exit(SKIP)


def wine_binary():
    for name in ('wine', 'wine64'):
        found = shutil.which(name)
        if found:
            return found
    return '/usr/lib/wine/wine64' if os.access('/usr/lib/wine/wine64', os.X_OK) else None


def wait_for(predicate, timeout, step=0.1):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


class Desktop:
    """A virtual display and the tools that look at it and type on it."""

    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write), '-screen', '0', '%dx%dx24' % (SCREEN_W, SCREEN_H),
             '-nolisten', 'tcp'], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b''
        with os.fdopen(read, 'rb') as pipe:
            while not number.endswith(b'\n'):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            raise Failure('Xvfb did not start')
        self.display = ':' + number.decode().strip()

    def close(self):
        self.server.terminate()
        self.server.wait(10)

    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def xdotool(self, *args, check_result=False):
        done = subprocess.run(['xdotool', *args], env=self.env(), capture_output=True, text=True, timeout=20)
        if check_result and done.returncode != 0:
            raise Failure('xdotool %s: %s' % (' '.join(args), done.stderr.strip()))
        return done.stdout.strip()

    def windows(self, pattern):
        """Visible windows whose title matches the pattern (matched here: xdotool's own matching
        does not take Cyrillic)."""
        out = self.xdotool('search', '--onlyvisible', '--name', '.')
        return [w for w in out.split() if w and re.search(pattern, self.title(w))]

    def wait_window(self, name, timeout=30):
        found = wait_for(lambda: self.windows(name), timeout)
        return found[0] if found else None

    def geometry(self, window):
        out = self.xdotool('getwindowgeometry', '--shell', window)
        values = dict(line.split('=', 1) for line in out.splitlines() if '=' in line)
        return tuple(int(values[k]) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))

    def title(self, window):
        return self.xdotool('getwindowname', window)

    def key(self, window, *keys):
        self.xdotool('windowfocus', '--sync', window)
        self.xdotool('key', '--delay', '40', *keys, check_result=True)

    def hold(self, window, key, seconds):
        self.xdotool('windowfocus', '--sync', window)
        self.xdotool('keydown', key, check_result=True)
        time.sleep(seconds)

    def release(self, key):
        self.xdotool('keyup', key, check_result=True)

    def type(self, window, text):
        self.xdotool('windowfocus', '--sync', window)
        self.xdotool('type', '--delay', '20', text, check_result=True)

    def grab(self, x, y, w, h):
        """RGB bytes of a screen rectangle."""
        done = subprocess.run(['import', '-window', 'root', '-crop', '%dx%d+%d+%d' % (w, h, x, y),
                               '-depth', '8', 'rgb:-'], env=self.env(), capture_output=True, timeout=30)
        if done.returncode != 0 or len(done.stdout) != w * h * 3:
            raise Failure('screenshot failed: %s' % done.stderr.decode(errors='replace').strip())
        return Picture(w, h, done.stdout)

    def save(self, path):
        subprocess.run(['import', '-window', 'root', path], env=self.env(), timeout=30)


class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def crop(self, width, height):
        """The top-left width x height corner."""
        stride = 3 * self.width
        return Picture(width, height, b''.join(self.rgb[r * stride:r * stride + 3 * width] for r in range(height)))

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    @staticmethod
    def from_png(path):
        done = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], capture_output=True, timeout=30)
        size = subprocess.run(['identify', '-format', '%w %h', path], capture_output=True, text=True, timeout=30)
        w, h = (int(v) for v in size.stdout.split())
        return Picture(w, h, done.stdout)


def client_rect(desktop, window, client=(CLIENT_W, CLIENT_H)):
    """Screen rectangle of the window's client area of that size (wine draws the frame itself:
    equal borders left, right and below, the caption above)."""
    x, y, w, h = desktop.geometry(window)
    if (w, h) == (SCREEN_W, SCREEN_H) and (x, y) == (0, 0):
        return x, y, w, h
    cw, ch = client
    border = (w - cw) // 2
    return x + border, y + h - ch - border, cw, ch


def sharp_frame(shot, scale=3):
    """The console frame behind a picture drawn as sharp pixels (each pixel a scale x scale block),
    or None when a block is not one colour."""
    width, height = shot.width // scale, shot.height // scale
    stride = shot.width * 3
    out = bytearray()
    for fy in range(height):
        row = shot.rgb[fy * scale * stride:(fy * scale + 1) * stride]
        for dy in range(1, scale):
            start = (fy * scale + dy) * stride
            if shot.rgb[start:start + stride] != row:
                return None
        for fx in range(width):
            block = row[fx * scale * 3:(fx + 1) * scale * 3]
            if block != block[:3] * scale:
                return None
            out += block[:3]
    return Picture(width, height, bytes(out))


def same_5bit(a, b):
    return (a.width, a.height) == (b.width, b.height) and all(p >> 3 == q >> 3 for p, q in zip(a.rgb, b.rgb))


class Wine:
    def __init__(self, root):
        self.binary = wine_binary()
        self.prefix = os.path.join(root, 'prefix')

    def env(self, desktop, extra=None):
        env = desktop.env()
        env.update(WINEPREFIX=self.prefix, WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=')
        env.update(extra or {})
        return env

    def boot(self, desktop):
        env = self.env(desktop)
        subprocess.run([self.binary, 'wineboot', '-i'], env=env, capture_output=True, timeout=180)
        for key, name, kind, value in ((r'HKCU\Software\Wine\X11 Driver', 'Managed', 'REG_SZ', 'N'),
                                       (r'HKCU\Software\Wine\WineDbg', 'ShowCrashDialog', 'REG_DWORD', '0')):
            subprocess.run([self.binary, 'reg', 'add', key, '/v', name, '/t', kind, '/d', value, '/f'],
                           env=env, capture_output=True, timeout=60)
        roaming = [p for p in glob.glob(os.path.join(self.prefix, 'drive_c', 'users', '*', 'AppData', 'Roaming'))
                   if os.sep + 'Public' + os.sep not in p]
        if not roaming:
            raise Failure('the wine prefix has no application data folder')
        self.data_folder = os.path.join(roaming[0], 'QuillrockRU')

    def start(self, desktop, exe, extra_env=None, stderr=subprocess.DEVNULL, seconds=120):
        return subprocess.Popen(['timeout', str(seconds), self.binary, exe], cwd=os.path.dirname(exe),
                                env=self.env(desktop, extra_env), stdout=subprocess.DEVNULL, stderr=stderr)

    def stop_all(self, desktop):
        wineserver = os.path.join(os.path.dirname(self.binary), 'wineserver')
        if not os.access(wineserver, os.X_OK):
            wineserver = shutil.which('wineserver') or 'wineserver'
        subprocess.run([wineserver, '-k'], env=self.env(desktop), capture_output=True, timeout=30)


def exit_code(process, timeout=20):
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def windows_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def game_folder(root, name, exe, images=()):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    target = os.path.join(folder, 'QuillrockRU.exe')
    shutil.copy(exe, target)
    for source, as_name in images:
        shutil.copy(source, os.path.join(folder, as_name))
    return target


def write_settings(wine, filter_value, fullscreen):
    os.makedirs(wine.data_folder, exist_ok=True)
    with open(os.path.join(wine.data_folder, 'settings.ini'), 'w', newline='\r\n') as f:
        f.write('[video]\nfilter=%d\nfullscreen=%d\n' % (filter_value, fullscreen))


def read_settings(wine):
    values = {}
    with open(os.path.join(wine.data_folder, 'settings.ini'), encoding='utf-8', errors='replace') as f:
        for line in f:
            if '=' in line:
                k, v = line.strip().split('=', 1)
                values[k.strip()] = v.strip()
    return values


def remove_data_file(wine, name):
    path = os.path.join(wine.data_folder, name)
    if os.path.exists(path):
        os.remove(path)


def target_rect(cw, ch):
    """The centred 8:7 picture rectangle of a client area, as the program places it."""
    aspect = 1.1428571428571428
    dw, dh = cw, int(cw / aspect)
    if ch < dh:
        dh, dw = ch, int(ch * aspect)
    return (cw - dw) // 2, (ch - dh) // 2, dw, dh


def picture_rect(desktop, window, client=(CLIENT_W, CLIENT_H)):
    """Screen rectangle of the picture inside the window's client area."""
    cx, cy, cw, ch = client_rect(desktop, window, client)
    x, y, w, h = target_rect(cw, ch)
    return cx + x, cy + y, w, h


# Pictures and frame hashes: the runner hashes each frame's RGB565 words (FNV-1a, little-endian),
# and the program widens RGB565 to 8 bits per channel, so a sharp-pixel screenshot gives the
# same hash back.
FNV_OFFSET, FNV_PRIME, MASK64 = 0xCBF29CE484222325, 0x100000001B3, (1 << 64) - 1


def frame_hash(frame):
    h = FNV_OFFSET
    rgb = frame.rgb
    for i in range(0, len(rgb), 3):
        v = (rgb[i] >> 3) << 11 | (rgb[i + 1] >> 2) << 5 | rgb[i + 2] >> 3
        h = ((h ^ (v & 0xFF)) * FNV_PRIME) & MASK64
        h = ((h ^ (v >> 8)) * FNV_PRIME) & MASK64
    return h


def runner_hashes(ctx, rom, script, frames):
    """Picture hashes of every frame the runner plays with an input script."""
    tag = 'run-%d' % len(os.listdir(ctx['root']))
    script_path = os.path.join(ctx['root'], tag + '.input')
    hashes_path = os.path.join(ctx['root'], tag + '.hashes')
    with open(script_path, 'w') as f:
        f.write(script)
    subprocess.run([ctx['args'].kzvrun, rom, '--frames', str(frames), '--input', script_path, '--hashes', hashes_path],
                   capture_output=True, timeout=300, check=True)
    out = []
    for line in open(hashes_path):
        first, last, _, picture, _ = line.split()
        out += [int(picture, 16)] * (int(last) - int(first) + 1)
    return out


def shown_frame(desktop, window):
    """The console frame behind the sharp-pixel picture on screen, or None."""
    return sharp_frame(desktop.grab(*picture_rect(desktop, window)))


class MessageImage:
    """An on-screen message as the probe draws it: the pixels over black and over white; where
    both agree the message itself drew them (its opaque cell and anything past it)."""

    def __init__(self, record):
        self.height, self.picture_width, self.text = record['height'], record['picture_width'], record['text']
        self.x, self.y, self.cx, self.cy = record['x'], record['y'], record['cx'], record['cy']
        self.width, self.rows = record['width'], record['rows']
        self.font, self.lines, self.line_widths = record['font'], record['lines'], record['line_widths']
        self.one_line = record['one_line']
        black, white = bytes.fromhex(record['over_black']), bytes.fromhex(record['over_white'])
        self.pixels = black
        self.drawn = [[black[3 * (r * self.width + c):3 * (r * self.width + c) + 3] ==
                       white[3 * (r * self.width + c):3 * (r * self.width + c) + 3] for c in range(self.width)]
                      for r in range(self.rows)]
        # Left as they were: a glyph's edge that reaches past its cell blends with the picture.
        self.untouched = [[black[3 * (r * self.width + c):3 * (r * self.width + c) + 3] == b'\0\0\0' and
                           white[3 * (r * self.width + c):3 * (r * self.width + c) + 3] == b'\xff\xff\xff'
                           for c in range(self.width)] for r in range(self.rows)]

    def client(self):
        """The client area whose picture this message was drawn for."""
        return {CLIENT_H: (CLIENT_W, CLIENT_H), SMALLEST_H: (SMALLEST_W, SMALLEST_H)}.get(self.height, (SCREEN_W, SCREEN_H))

    def region(self, desktop, window):
        """Where the message lies on screen, up to the client area's right and lower edges."""
        cx, cy, cw, ch = client_rect(desktop, window, self.client())
        x, y, _, _ = picture_rect(desktop, window, self.client())
        return x, y, min(self.width, cx + cw - x), min(self.rows, cy + ch - y)

    def whole_in_picture(self):
        """Every word of the text is on one of the lines, and every line ends inside the picture
        with the margin it has on the left; the picture's font size unless the text needs a
        smaller one."""
        joined = ' '.join(self.lines) == self.text
        inside = all(self.x + w + self.x <= self.picture_width for w in self.line_widths)
        size = self.font == self.height // 20 or (self.font < self.height // 20 and len(self.lines) == 2)
        fits = self.one_line + 2 * self.x <= self.picture_width
        kept = not fits or (self.lines == [self.text] and self.font == self.height // 20)
        return joined and inside and size and kept

    def _compare(self, shot, want_drawn, other=None):
        for r in range(shot.height):
            for c in range(shot.width):
                if self.drawn[r][c] != want_drawn or (not want_drawn and not self.untouched[r][c]):
                    continue
                i = 3 * (r * shot.width + c)
                expected = other.rgb[i:i + 3] if other else self.pixels[3 * (r * self.width + c):3 * (r * self.width + c) + 3]
                if shot.rgb[i:i + 3] != expected:
                    return False
        return True

    def shown_in(self, shot):
        return self._compare(shot, True)

    def nothing_else(self, shot, picture):
        """Beside the message's own pixels and the glyph edges past them the shot is the picture
        without the message."""
        return self._compare(shot, False, picture)


class Probe:
    """The cross-built helper beside the program builds: it reads message boxes with
    GetWindowText and draws on-screen messages as the program should, under the same wine."""

    def __init__(self, ctx):
        self.wine, self.desktop = ctx['wine'], ctx['desktop']
        self.exe = os.path.join(ctx['args'].exe_dir, 'qr_e2e_probe.exe')
        self.folder = os.path.join(ctx['root'], 'probe')
        os.makedirs(self.folder)
        self.runs = 0

    def _paths(self, tag):
        self.runs += 1
        base = os.path.join(self.folder, '%s-%d' % (tag, self.runs))
        return base + '.in', base + '.out'

    def _run(self, args, timeout):
        try:
            return subprocess.run([self.wine.binary, self.exe, *args], env=self.wine.env(self.desktop),
                                  capture_output=True, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            return None

    def box(self, caption, timeout=30, press=True):
        """Caption, static texts and button texts of the visible dialog box with that caption (None
        when none comes in time); with `press` its button is then clicked."""
        source, out = self._paths('box')
        with open(source, 'w', encoding='utf-8') as f:
            f.write(caption)
        args = ['box', windows_path(source), windows_path(out), str(int(timeout * 1000))] + (['press'] if press else [])
        if self._run(args, timeout + 90) != 0 or not os.path.exists(out):
            return None
        with open(out, encoding='utf-8') as f:
            return json.load(f)

    def messages(self, items):
        """MessageImage for each (picture height, picture width, text), by (height, text)."""
        source, out = self._paths('osd')
        with open(source, 'w', encoding='utf-8') as f:
            for height, width, text in items:
                f.write('%d\t%d\t%s\n' % (height, width, text))
        code = self._run(['osd', windows_path(source), windows_path(out)], 180)
        if code != 0:
            raise Failure('the probe did not draw the messages (exit code %s)' % code)
        with open(out, encoding='utf-8') as f:
            return {(r['height'], r['text']): MessageImage(r) for r in json.load(f)}

    def resize(self, width, height):
        """Asks the program's window for that outer size; the client size it then has."""
        source, out = self._paths('size')
        if self._run(['size', str(width), str(height), windows_path(out)], 60) != 0 or not os.path.exists(out):
            return None
        with open(out) as f:
            return tuple(int(v) for v in f.read().split())


def expect_box(ctx, caption, text, what, timeout=90):
    """The next message box with that caption says exactly `text`; it is then closed with its OK button.
    The probe starts once a window of that caption is on screen: a wine process started together
    with the program's own start may leave the program's windows off the display."""
    check(ctx['desktop'].wait_window('^%s$' % re.escape(caption), timeout) is not None,
          '%s: a window "%s" comes up' % (what, caption))
    box = ctx['probe'].box(caption, 30)
    check(box is not None, '%s: a box "%s" comes up' % (what, caption))
    check(box['texts'] == [text] and box['buttons'] == ['OK'], '%s: the box says exactly what it should' % what,
          'it says %r with buttons %r' % (box['texts'], box['buttons']))


def expect_message(ctx, window, height, text, what, timeout=15, still=True):
    """The on-screen message comes up exactly as the program's font draws `text`, nothing else is
    drawn beside it, and it goes again (the picture behind it must stand still meanwhile; with
    still=False, for a message shown while the game's first frames may still change the picture,
    only that it goes)."""
    desktop = ctx['desktop']
    image = ctx['messages'][(height, text)]
    region = image.region(desktop, window)
    shown = wait_for(lambda: (lambda shot: shot if image.shown_in(shot) else None)(desktop.grab(*region)), timeout, 0.05)
    if shown is None:
        desktop.save(os.path.join(ctx['root'], 'message-%d.png' % len(os.listdir(ctx['root']))))
    check(shown is not None, '%s: the message "%s" is shown' % (what, text))
    gone = wait_for(lambda: (lambda shot: None if image.shown_in(shot) else shot)(desktop.grab(*region)), 10, 0.1)
    if still:
        check(gone is not None and image.nothing_else(shown, gone), '%s: nothing but that message is drawn, and it goes' % what)
    else:
        check(gone is not None, '%s: the message goes' % what)


# ---------------------------------------------------------------------------------------------

HELLO = ('HelloWorld', 'HelloWorld.sfc')
WRONG = ('SPC700', 'Twinkle', 'Twinkle.sfc')
MESSAGES = {
    'start': 'F1 — управление',
    'sharp': 'Картинка: Чёткие пиксели (F2 — сменить)',
    'xbrz': 'Картинка: Сглаживание (xBRZ) (F2 — сменить)',
    'ntsc': 'Картинка: Телевизор (NTSC) (F2 — сменить)',
    'saved': 'Игра сохранена (F9 — загрузить)',
    'no save': 'Сохранения пока нет (F5 — сохранить)',
    'loaded': 'Сохранение загружено',
    'damaged': 'Сохранение повреждено',
}
# The game's own saves (QuillrockRU.srm): drawn by the probe too, but not among the messages the
# smallest window shows.
SAVE_MESSAGES = {
    'misfit': 'Файл сохранений не подошёл — оставлен как QuillrockRU.srm.bak',
    'not written': 'Не удалось записать сохранения игры',
}
HELP_TEXT = ('Стрелки — движение\nV — кнопка A (действие, разговор, подсказки)\nC — кнопка B\n'
             'X — кнопка Y (атака, приём бринтака)\nD — кнопка X (применить вещь)\n'
             'A / S — кнопки L / R (сменить бринтака)\nEnter — Select (инвентарь)\n'
             'Пробел — Start (пауза, выбор в меню)\n\nГеймпад Xbox/XInput работает сразу.\n\n'
             'F2 — картинка: чёткие пиксели / сглаживание / телевизор\nF5 — сохранить, F9 — загрузить\n'
             'Alt+Enter или F11 — полный экран / окно\nAlt+F4 — выход\n\n'
             'В начале каждого уровня игра показывает пароль — его можно ввести в меню «ПАРОЛЬ».')
FIRST_RUN_TEXT = ('Для игры нужен ваш ром Quillrock (USA) для SNES — файл .sfc или .smc.\n\n'
                  'Сейчас откроется окно выбора файла. Русский перевод накладывается автоматически, сам файл '
                  'рома не изменяется. Путь запоминается, спрашивать снова не будем.\n\n'
                  'Можно и просто положить ром рядом с Quillrock.exe.')


def wrong_image_text(crc):
    return ('Это не тот ром. Нужна американская версия Quillrock (USA) для SNES без изменений (CRC32 %s). '
            'Европейская и японская версии, а также уже переведённые ромы не подходят.' % crc)


def testrom(ctx, parts):
    return os.path.join(ctx['args'].testroms, *parts)


def expected_hello(ctx):
    """The pictures the core draws from HelloWorld with the test patch, and without it (cached)."""
    if 'hello' not in ctx:
        hello = testrom(ctx, HELLO)
        patched_path = os.path.join(ctx['root'], 'patched.sfc')
        with open(patched_path, 'wb') as f:
            f.write(make_e2e_data.patched_image(open(hello, 'rb').read()))
        pictures = {}
        for tag, path in (('patched', patched_path), ('original', hello)):
            png = os.path.join(ctx['root'], tag + '.png')
            subprocess.run([ctx['args'].kzvrun, path, '--frames', '60', '--png', png], capture_output=True,
                           timeout=120, check=True)
            pictures[tag] = Picture.from_png(png)
        check(not same_5bit(pictures['patched'], pictures['original']), 'the test patch changes the picture')
        ctx['hello'] = pictures
    return ctx['hello']


def expect_patched_picture(ctx, window, what):
    desktop = ctx['desktop']
    want = expected_hello(ctx)['patched']
    frame = wait_for(lambda: (lambda f: f if f is not None and same_5bit(f, want) else None)(shown_frame(desktop, window)),
                     15, 0.2)
    if frame is None:
        desktop.save(os.path.join(ctx['root'], 'hello-%d.png' % len(os.listdir(ctx['root']))))
    check(frame is not None, '%s: the window shows the patched text as sharp 3x3 pixels' % what)


def end_with_alt_f4(ctx, window, process, what='Alt+F4 ends the program with exit code 0'):
    ctx['desktop'].key(window, 'alt+F4')
    check(exit_code(process) == 0, what)


def first_start(ctx):
    """A first start without settings.ini: fullscreen with the smoothed (xBRZ) picture."""
    desktop, wine, args = ctx['desktop'], ctx['wine'], ctx['args']
    exe = game_folder(ctx['root'], 'first', os.path.join(args.exe_dir, 'QuillrockRU-e2e.exe'),
                      [(testrom(ctx, HELLO), 'HelloWorld.sfc')])
    for name in ('settings.ini', 'rom-path.txt', 'quicksave.state'):
        remove_data_file(wine, name)
    process = wine.start(desktop, exe)
    window = desktop.wait_window('^Quillrock$')
    check(window is not None, 'the window opens')
    full = wait_for(lambda: desktop.geometry(window) == (0, 0, SCREEN_W, SCREEN_H), 20)
    check(full, 'without settings.ini the program starts fullscreen')
    # From the smoothed picture F2 steps to the television picture.
    desktop.key(window, 'F2')
    expect_message(ctx, window, SCREEN_H, MESSAGES['ntsc'], 'F2 after the default picture mode')
    end_with_alt_f4(ctx, window, process)
    settings = read_settings(wine)
    check(settings.get('fullscreen') == '1' and settings.get('filter') == '2',
          'settings.ini is written with the fullscreen default and the mode after F2', settings)


def play_hello(ctx):
    """HelloWorld found beside the exe (past a wrong image), checked, patched in memory, played; the keys."""
    desktop, wine, args = ctx['desktop'], ctx['wine'], ctx['args']
    # a wrong *.sfc beside the right *.smc: the .smc is found without a dialog
    exe = game_folder(ctx['root'], 'hello', os.path.join(args.exe_dir, 'QuillrockRU-e2e.exe'),
                      [(testrom(ctx, HELLO), 'HelloWorld.smc'), (testrom(ctx, WRONG), 'Other.sfc')])
    image_path = os.path.join(os.path.dirname(exe), 'HelloWorld.smc')
    before = hashlib.sha256(open(image_path, 'rb').read()).hexdigest()
    write_settings(wine, 0, 0)
    remove_data_file(wine, 'rom-path.txt')
    remove_data_file(wine, 'quicksave.state')
    expected_hello(ctx)

    process = wine.start(desktop, exe)
    window = desktop.wait_window('^Quillrock$')
    check(window is not None, 'the window opens')
    check(desktop.geometry(window)[2:] != (SCREEN_W, SCREEN_H), 'settings.ini fullscreen=0 starts windowed')
    expect_message(ctx, window, CLIENT_H, MESSAGES['start'], 'start-up')
    expect_patched_picture(ctx, window, 'HelloWorld')
    check(hashlib.sha256(open(image_path, 'rb').read()).hexdigest() == before, 'the image on disk is unchanged')
    rom_path = open(os.path.join(wine.data_folder, 'rom-path.txt'), 'rb').read()
    check(rom_path == windows_path(image_path).encode('utf-16-le'), 'rom-path.txt holds the UTF-16LE path')

    save = os.path.join(wine.data_folder, 'quicksave.state')
    desktop.key(window, 'F9')
    expect_message(ctx, window, CLIENT_H, MESSAGES['no save'], 'F9 before any save')
    check(not os.path.exists(save), 'F9 writes no save')
    desktop.key(window, 'F5')
    expect_message(ctx, window, CLIENT_H, MESSAGES['saved'], 'F5')
    check(os.path.getsize(save) > 0 and not os.path.exists(save + '.tmp'),
          'F5 writes quicksave.state and leaves no temporary file behind')
    desktop.key(window, 'F9')
    expect_message(ctx, window, CLIENT_H, MESSAGES['loaded'], 'F9 after F5')
    with open(save, 'wb') as f:
        f.write(b'not a state')
    desktop.key(window, 'F9')
    expect_message(ctx, window, CLIENT_H, MESSAGES['damaged'], 'F9 with a damaged save')
    check(process.poll() is None, 'the game runs on after a damaged save')

    for keys, name in ((('F11',), 'F11'), (('alt+Return',), 'Alt+Enter')):
        windowed = desktop.geometry(window)
        desktop.key(window, *keys)
        full = wait_for(lambda: desktop.geometry(window) == (0, 0, SCREEN_W, SCREEN_H), 5)
        check(full, name + ' switches to fullscreen')
        desktop.key(window, *keys)
        back = wait_for(lambda: desktop.geometry(window) == windowed, 5)
        check(back, name + ' switches back to the window')

    desktop.key(window, 'F1')
    expect_box(ctx, 'Управление', HELP_TEXT, 'F1')
    check(wait_for(lambda: not desktop.windows('^Управление$'), 5), 'the help box closes')

    # The first frames of the smoothed and the television picture build tables, which may take
    # longer than a message lasts: both modes are shown once before their messages are looked at.
    desktop.key(window, 'F2')
    smooth = wait_for(lambda: (lambda shot: shot if sharp_frame(shot) is None else None)(
        desktop.grab(*client_rect(desktop, window))), 30, 0.2)
    check(smooth is not None, 'F2 turns sharp pixels into the smoothed (xBRZ) picture')
    desktop.key(window, 'F2')
    television = wait_for(lambda: (lambda shot: shot.rgb != smooth.rgb and sharp_frame(shot) is None)(
        desktop.grab(*client_rect(desktop, window))), 30, 0.2)
    check(television, 'F2 turns it into the television (NTSC) picture')
    # Held for more than the auto-repeat delay, F2 still changes the picture mode only once: the
    # message of sharp pixels comes and no later look shows the message of another mode. A single
    # look may catch the window while it is being drawn, so a missed look alone is no failure.
    modes = ('sharp', 'xbrz', 'ntsc')
    images = {mode: ctx['messages'][(CLIENT_H, MESSAGES[mode])] for mode in modes}
    regions = {mode: images[mode].region(desktop, window) for mode in modes}
    x, y = regions['sharp'][:2]
    check(all(r[:2] == (x, y) for r in regions.values()), 'the picture-mode messages start at one place')
    width, height = max(r[2] for r in regions.values()), max(r[3] for r in regions.values())
    desktop.hold(window, 'F2', 0)
    looks = []
    end = time.monotonic() + 1.8
    while time.monotonic() < end:
        shot = desktop.grab(x, y, width, height)
        looks.append(tuple(images[m].shown_in(shot.crop(*regions[m][2:])) for m in modes))
    desktop.release('F2')
    first = next((i for i, look in enumerate(looks) if look[0]), None)
    once = (len(looks) > 2 and first is not None and 2 * sum(look[0] for look in looks[first:]) > len(looks) - first
            and not any(look[1] or look[2] for look in looks[first:]))
    check(once, 'holding F2 changes the picture mode once',
          'looks (sharp, xbrz, ntsc): %s' % ' '.join(''.join('1' if v else '0' for v in look) for look in looks))
    image, region = images['sharp'], regions['sharp']
    sharp = wait_for(lambda: sharp_frame(desktop.grab(*client_rect(desktop, window))) is not None, 10, 0.2)
    check(sharp, 'the picture is drawn as sharp pixels again')
    wait_for(lambda: not image.shown_in(desktop.grab(*region)), 10, 0.1)
    for mode in ('xbrz', 'ntsc', 'sharp'):
        desktop.key(window, 'F2')
        expect_message(ctx, window, CLIENT_H, MESSAGES[mode], 'F2')
    smallest_window(ctx, window)
    desktop.key(window, 'F2')  # smoothed again: the mode settings.ini must hold

    end_with_alt_f4(ctx, window, process)
    settings = read_settings(wine)
    check(settings.get('filter') == '1' and settings.get('fullscreen') == '0',
          'settings.ini holds the new picture mode and the window mode', settings)


def smallest_window(ctx, window):
    """Made as small as it goes, the window keeps a picture of 256 x 224 in which every message,
    the longest first among them, is drawn whole."""
    desktop, wine = ctx['desktop'], ctx['wine']
    client = ctx['probe'].resize(40, 40)
    check(client == (SMALLEST_W, SMALLEST_H), 'the window stops at a client area of %d x %d' % (SMALLEST_W, SMALLEST_H),
          'it has %s' % (client,))
    framed = wait_for(lambda: (lambda g: g[2] < CLIENT_W and g[3] < CLIENT_H)(desktop.geometry(window)), 10, 0.1)
    check(framed, 'the small window is on the display')
    small = {key: ctx['messages'][(SMALLEST_H, text)] for key, text in MESSAGES.items()}
    longest = max(small, key=lambda key: small[key].one_line)
    check(longest in ('xbrz', 'ntsc', 'sharp', 'no save', 'saved', 'loaded'), 'the longest message is one of those shown here', longest)
    check(len(small[longest].lines) > 1 or small[longest].font < SMALLEST_H // 20,
          'the longest message does not fit on one line of the full font here: it is laid out anew')
    # F2 from sharp pixels: the three picture modes; then F9 without a save, F5 and F9.
    for mode in ('xbrz', 'ntsc', 'sharp'):
        desktop.key(window, 'F2')
        expect_message(ctx, window, SMALLEST_H, MESSAGES[mode], 'F2 in the smallest window')
    remove_data_file(wine, 'quicksave.state')
    for key, message in (('F9', 'no save'), ('F5', 'saved'), ('F9', 'loaded')):
        desktop.key(window, key)
        expect_message(ctx, window, SMALLEST_H, MESSAGES[message], '%s in the smallest window' % key)


def keys_move(ctx):
    """Keys move the game as their buttons do (RotZoom); F5 then F9 brings the saved picture back;
    keys released while the help box has the focus are released in the game."""
    desktop, wine, args = ctx['desktop'], ctx['wine'], ctx['args']
    rom = testrom(ctx, ('PPU', 'Mode7', 'RotZoom', 'RotZoom.sfc'))
    exe = game_folder(ctx['root'], 'rotzoom', os.path.join(args.exe_dir, 'QuillrockRU-e2e-RotZoom.exe'))
    write_settings(wine, 0, 0)
    remove_data_file(wine, 'quicksave.state')
    keys = (('Right', 'Right'), ('Down', 'Down'), ('v', 'A'))
    # The resting picture once the program has set it up, and every picture of each button held
    # from then on.
    rest = set(runner_hashes(ctx, rom, '0 1 -\n', 60)[30:])
    check(len(rest) == 1, 'RotZoom stands still with no button held')
    moved = {button: set(runner_hashes(ctx, rom, '30 1 %s\n' % button, 930)[30:]) - rest for _, button in keys}

    process = wine.start(desktop, exe)
    window = desktop.wait_window('^Quillrock$')
    check(window is not None, 'the RotZoom window opens')
    resting = wait_for(lambda: (lambda f: f is not None and frame_hash(f) in rest)(shown_frame(desktop, window)), 15, 0.2)
    check(resting, 'the window shows the resting picture')
    wait_for(lambda: not ctx['messages'][(CLIENT_H, MESSAGES['start'])].shown_in(
        desktop.grab(*ctx['messages'][(CLIENT_H, MESSAGES['start'])].region(desktop, window))), 10, 0.1)
    desktop.key(window, 'F5')
    expect_message(ctx, window, CLIENT_H, MESSAGES['saved'], 'F5 at rest')

    for key, button in keys:
        desktop.hold(window, key, 0.3)
        desktop.release(key)
        frame = wait_for(lambda: shown_frame(desktop, window), 5, 0.1)
        h = frame_hash(frame) if frame is not None else None
        others = [b for _, b in keys if b != button and h in moved[b]]
        check(h in moved[button] and not others,
              'holding %s moves the game as the %s button does, and as no other' % (key, button),
              'the picture is none of its pictures' if h not in moved[button] else 'also one of ' + ', '.join(others))
        desktop.key(window, 'F9')
        expect_message(ctx, window, CLIENT_H, MESSAGES['loaded'], 'F9 after %s' % key)
        back = wait_for(lambda: (lambda f: f is not None and frame_hash(f) in rest)(shown_frame(desktop, window)), 5, 0.1)
        check(back, 'F9 brings back the picture saved by F5')

    # Right held while the help box takes the focus and released there: back in the game nothing moves.
    desktop.hold(window, 'Right', 0.2)
    desktop.key(window, 'F1')
    box = ctx['probe'].box('Управление', 20, press=False)
    desktop.release('Right')
    check(box is not None, 'F1 with Right held shows the help box')
    ctx['probe'].box('Управление', 20)
    desktop.xdotool('windowfocus', '--sync', window)
    first = wait_for(lambda: shown_frame(desktop, window), 5, 0.1)
    time.sleep(0.6)
    second = shown_frame(desktop, window)
    check(first is not None and second is not None and frame_hash(first) == frame_hash(second),
          'a key released while the help box had the focus does not stay held')
    end_with_alt_f4(ctx, window, process)


def controller_keys(ctx):
    """Arrow and letter keys reach the game: ControllerLatency turns white while one is held."""
    desktop, wine, args = ctx['desktop'], ctx['wine'], ctx['args']
    exe = game_folder(ctx['root'], 'latency', os.path.join(args.exe_dir, 'QuillrockRU-e2e-ControllerLatency.exe'))
    write_settings(wine, 0, 0)
    process = wine.start(desktop, exe)
    window = desktop.wait_window('^Quillrock$')
    check(window is not None, 'the ControllerLatency window opens')
    time.sleep(2.1)

    def brightness():
        shot = desktop.grab(*client_rect(desktop, window))
        step = 7
        samples = [sum(shot.pixel(x, y)) for y in range(80, shot.height, step) for x in range(0, shot.width, step)]
        return sum(s > 600 for s in samples) / len(samples)

    check(brightness() < 0.5, 'the screen is dark with no key held')
    for key in ('Up', 'Down', 'Left', 'Right', 'v', 'c', 'x', 'd', 'a', 's', 'Return', 'space'):
        desktop.hold(window, key, 0.25)
        lit = brightness()
        desktop.release(key)
        dark = wait_for(lambda: brightness() < 0.5, 2)
        check(lit > 0.5 and dark, 'holding %s turns the screen white, releasing it dark' % key)
    end_with_alt_f4(ctx, window, process, 'the program ends with exit code 0')


def bare_name_opens(trace):
    """Folder (case folded) each file opened by a bare name came from, from wine's file trace: the
    names CreateFileW was given without a folder, and the full names NtCreateFile made of them."""
    bare = {name.lower() for name in re.findall(r'CreateFileW L"([^"\\/:]+)"', '\n'.join(trace))}
    folders = {}
    for line in trace:
        if 'NtCreateFile handle=' not in line:
            continue
        found = re.search(r'name=L"((?:[^"\\]|\\.)*)"', line)
        if not found:
            continue
        path = found.group(1).replace('\\\\', '\\').lower()
        folder, _, name = path.rpartition('\\')
        if name in bare:
            folders.setdefault(name, set()).add(folder)
    return folders


def choose_image(ctx):
    """No image beside the exe: the first-run message, the file dialog, the wrong-image message for
    a wrong choice and the dialog again, cancel (exit 0); then the right image chosen in the dialog,
    played and remembered, and a second start that plays it without asking."""
    desktop, wine, args = ctx['desktop'], ctx['wine'], ctx['args']
    exe = game_folder(ctx['root'], 'wrong', os.path.join(args.exe_dir, 'QuillrockRU-e2e.exe'),
                      [(testrom(ctx, WRONG), 'Wrong.sfc')])
    # The chosen image's folder holds files named as the core looks for them beside its game.
    chosen_folder = os.path.join(ctx['root'], 'chosen')
    os.makedirs(chosen_folder)
    chosen = os.path.join(chosen_folder, 'HelloWorld.sfc')
    shutil.copy(testrom(ctx, HELLO), chosen)
    remembered = os.path.join(wine.data_folder, 'rom-path.txt')
    remove_data_file(wine, 'rom-path.txt')
    write_settings(wine, 0, 0)
    crc = make_e2e_data.crc_of(open(testrom(ctx, HELLO), 'rb').read())
    dialog_title = '^Укажите ром Quillrock \\(USA\\)$'

    process = wine.start(desktop, exe)
    expect_box(ctx, 'Quillrock', FIRST_RUN_TEXT, 'no image beside the exe')
    dialog = desktop.wait_window(dialog_title, 90)
    check(dialog is not None, 'the file dialog opens after the first-run message')
    desktop.type(dialog, windows_path(os.path.join(os.path.dirname(exe), 'Wrong.sfc')))
    desktop.key(dialog, 'Return')
    expect_box(ctx, 'Quillrock', wrong_image_text(crc), 'a wrong image chosen')
    dialog = desktop.wait_window(dialog_title, 60)
    check(dialog is not None, 'the dialog opens again')
    desktop.key(dialog, 'Escape')
    check(exit_code(process) == 0, 'cancelling the dialog ends the program with exit code 0')
    check(not os.path.exists(remembered), 'nothing is remembered')

    log_path = os.path.join(ctx['root'], 'chosen.log')
    with open(log_path, 'wb') as log:
        process = wine.start(desktop, exe, {'WINEDEBUG': '-all,+file'}, stderr=log)
        expect_box(ctx, 'Quillrock', FIRST_RUN_TEXT, 'the first-run message again')
        dialog = desktop.wait_window(dialog_title, 90)
        check(dialog is not None, 'the file dialog opens')
        # As a user does: into the image's folder first, then the image.
        desktop.type(dialog, windows_path(chosen_folder))
        desktop.key(dialog, 'Return')
        time.sleep(1)
        desktop.type(dialog, os.path.basename(chosen))
        desktop.key(dialog, 'Return')
        window = wait_for(lambda: [w for w in desktop.windows('^Quillrock$') if desktop.geometry(w)[2] > CLIENT_W], 30)
        check(bool(window), 'the right image chosen in the dialog is played')
        window = window[0]
        expect_patched_picture(ctx, window, 'the chosen image')
        end_with_alt_f4(ctx, window, process)
    check(open(remembered, 'rb').read() == windows_path(chosen).encode('utf-16-le'),
          'rom-path.txt holds the chosen path')
    trace = open(log_path, encoding='utf-8', errors='replace').read().splitlines()
    opened = bare_name_opens(trace)
    check({'quillrockru.cht', 'quillrockru.msu'} <= set(opened),
          'the core looks for its cheat and MSU-1 files by bare name', sorted(opened))
    start_folder = windows_path(os.path.dirname(exe)).lower()
    check(all(folders == {'\\??\\' + start_folder} for folders in opened.values()),
          'files opened by a bare name come from the folder the program started in, not the image\'s',
          {name: sorted(folders) for name, folders in opened.items()})

    process = wine.start(desktop, exe)
    window = desktop.wait_window('^Quillrock$', 30)
    check(window is not None and desktop.geometry(window)[2] > CLIENT_W, 'the second start opens the game window')
    check(ctx['probe'].box('Quillrock', 1, press=False) is None, 'the second start asks nothing')
    expect_patched_picture(ctx, window, 'the remembered image')
    end_with_alt_f4(ctx, window, process)


def start_colour(desktop, window):
    """The colour at the middle of the picture (the save cartridge fills the screen with one)."""
    x, y, w, h = picture_rect(desktop, window)
    return desktop.grab(x + w // 2, y + h // 2, 1, 1).pixel(0, 0)


def expect_start_count(ctx, window, count, what):
    want = make_e2e_data.start_colour_rgb(count)
    shown = wait_for(lambda: start_colour(ctx['desktop'], window) == want, 15, 0.1)
    check(shown, '%s: the game shows start %d' % (what, count),
          'it shows %s, start %d is %s' % (start_colour(ctx['desktop'], window), count, want))


def save_ram_of(count, fresh_save_ram):
    """The save cartridge's save RAM after `count` starts from a fresh one."""
    ram = bytearray(fresh_save_ram)
    ram[make_e2e_data.SAVE_COUNT_AT] = count
    return bytes(ram)


def game_saves(ctx):
    """The game's battery save RAM is kept in QuillrockRU.srm: written at Alt+F4 and about a second
    after the game saves (so a killed process keeps it), read back at the next start; a file of
    another size is kept as .bak; a read-only file gives a message and keeps its bytes."""
    desktop, wine, args = ctx['desktop'], ctx['wine'], ctx['args']
    exe = game_folder(ctx['root'], 'saves', os.path.join(args.exe_dir, 'QuillrockRU-e2e-Saves.exe'))
    srm = os.path.join(wine.data_folder, 'QuillrockRU.srm')
    bak, tmp = srm + '.bak', srm + '.tmp'
    write_settings(wine, 0, 0)
    for name in ('QuillrockRU.srm', 'QuillrockRU.srm.bak'):
        remove_data_file(wine, name)
    # The headless runner's save RAM after the first start, as the file must hold it.
    cartridge = os.path.join(ctx['root'], 'saves.sfc')
    with open(cartridge, 'wb') as f:
        f.write(make_e2e_data.save_cartridge())
    dump = os.path.join(ctx['root'], 'saves-dump')
    subprocess.run([args.kzvrun, cartridge, '--frames', '10', '--dump', dump], capture_output=True, timeout=60,
                   check=True)
    first = open(os.path.join(dump, 'sram.bin'), 'rb').read()[:make_e2e_data.SAVE_RAM_BYTES]
    check(len(first) == make_e2e_data.SAVE_RAM_BYTES and first[:4] == make_e2e_data.SAVE_MARK and
          first[make_e2e_data.SAVE_COUNT_AT] == 1, 'the runner counts one start in the save RAM')

    def start(what):
        process = wine.start(desktop, exe)
        window = desktop.wait_window('^Quillrock$')
        check(window is not None, '%s: the window opens' % what)
        return process, window

    def srm_bytes():
        return open(srm, 'rb').read() if os.path.exists(srm) else None

    process, window = start('a first start')
    expect_start_count(ctx, window, 1, 'a first start')
    end_with_alt_f4(ctx, window, process)
    check(srm_bytes() == first and not os.path.exists(tmp),
          'QuillrockRU.srm holds the save RAM the headless runner dumps, and no temporary file is left')

    process, window = start('a second start')
    expect_start_count(ctx, window, 2, 'a second start sees the first one\'s save')
    time.sleep(4)
    wine.stop_all(desktop)
    exit_code(process)
    check(srm_bytes() == save_ram_of(2, first), 'a process killed 4 s after the game saved has written the save')
    process, window = start('after the kill')
    expect_start_count(ctx, window, 3, 'the start after the kill sees that save')
    end_with_alt_f4(ctx, window, process)

    other = bytes(range(256)) * 4
    with open(srm, 'wb') as f:
        f.write(other)
    process, window = start('a .srm of another size')
    expect_message(ctx, window, CLIENT_H, SAVE_MESSAGES['misfit'], 'a .srm of another size', still=False)
    expect_start_count(ctx, window, 1, 'a .srm of another size is not loaded')
    end_with_alt_f4(ctx, window, process)
    check(open(bak, 'rb').read() == other, 'the .srm of another size is kept whole as QuillrockRU.srm.bak')
    check(srm_bytes() == first, 'the new QuillrockRU.srm holds the new save')

    os.chmod(srm, 0o444)
    try:
        process, window = start('a read-only .srm')
        expect_start_count(ctx, window, 2, 'a read-only .srm is read')
        expect_message(ctx, window, CLIENT_H, SAVE_MESSAGES['not written'], 'a read-only .srm')
        end_with_alt_f4(ctx, window, process)
        check(srm_bytes() == first and not os.path.exists(tmp),
              'the read-only .srm keeps its bytes and no temporary file is left')
    finally:
        os.chmod(srm, 0o644)


def refused_start(ctx, build, text, what, images=()):
    desktop, wine, args = ctx['desktop'], ctx['wine'], ctx['args']
    exe = game_folder(ctx['root'], build, os.path.join(args.exe_dir, build + '.exe'), images)
    remove_data_file(wine, 'rom-path.txt')
    write_settings(wine, 0, 0)
    process = wine.start(desktop, exe)
    expect_box(ctx, 'Quillrock', text, what)
    check(exit_code(process) == 1, '%s: the program ends with exit code 1' % what)


def refusals(ctx):
    """Builds that cannot start say why and end with exit code 1: no patch, a broken patch, an image
    the core does not load."""
    if ctx['args'].translation_patch:
        print('  skipped: a build without the translation patch (this tree is configured with one)')
    else:
        refused_start(ctx, 'QuillrockRU', 'В exe нет данных перевода.', 'no translation patch')
    hello = [(testrom(ctx, HELLO), 'HelloWorld.sfc')]
    refused_start(ctx, 'QuillrockRU-e2e-broken', 'Не удалось наложить перевод.', 'a broken patch', hello)
    refused_start(ctx, 'QuillrockRU-e2e-oversize', 'Не удалось запустить игру.', 'an image the core refuses', hello)


def frame_times(trace):
    """Wine timestamps of the main loop's GetDC, one a frame, on the window that asked most."""
    calls = [(float(line.split(':', 1)[0]), line.split('NtUserGetDCEx hwnd ', 1)[1].split(',', 1)[0])
             for line in trace if 'NtUserGetDCEx hwnd ' in line and line[:1].isdigit()]
    if not calls:
        return []
    windows = [w for _, w in calls]
    main_window = max(set(windows), key=windows.count)
    return [t for t, w in calls if w == main_window]


def per_second(times):
    return (len(times) - 1) / (times[-1] - times[0]) if len(times) > 1 and times[-1] > times[0] else 0


def audio(ctx):
    """Twinkle with an ALSA null device plays through XAudio2 paced by the voice; with no device
    the program plays silently on clock pacing. QR_DEBUG sets the drawing time in the title."""
    desktop, wine, args = ctx['desktop'], ctx['wine'], ctx['args']
    exe = game_folder(ctx['root'], 'twinkle', os.path.join(args.exe_dir, 'QuillrockRU-e2e-Twinkle.exe'))
    configs = {'null device': 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n', 'no device': '\n'}
    write_settings(wine, 0, 0)
    for tag, text in configs.items():  # one after the other: wine shares its audio devices
        conf = os.path.join(ctx['root'], 'asound-%s.conf' % tag.replace(' ', '-'))
        with open(conf, 'w') as f:
            f.write(text)
        log = open(os.path.join(ctx['root'], 'twinkle-%s.log' % tag.replace(' ', '-')), 'wb')
        env = {'ALSA_CONFIG_PATH': conf, 'QR_DEBUG': '1', 'WINEDEBUG': '-all,+timestamp,+xaudio2,+win'}
        process = wine.start(desktop, exe, env, stderr=log)
        titled = wait_for(lambda: desktop.windows('^Чёткие пиксели — отрисовка до [0-9.]+ мс$'), 30)
        check(titled, '%s: QR_DEBUG shows the drawing time in the title' % tag)
        time.sleep(3.2)
        process.terminate()  # timeout hands the signal to wine
        exit_code(process, 20)
        log.close()
        wait_for(lambda: not desktop.windows('отрисовка'), 10)
        trace = open(log.name, encoding='utf-8', errors='replace').read().splitlines()
        frames = frame_times(trace)
        fps = per_second(frames[len(frames) // 4:])  # past the start-up
        submits = [line for line in trace if 'SubmitSourceBuffer' in line]
        print('  %s: %.1f frames a second, %d buffers submitted' % (tag, fps, len(submits)))
        if tag == 'null device':
            check(any('CreateMasteringVoice' in line for line in trace) and
                  any('Created source voice' in line for line in trace) and
                  any('CreateSourceVoice' in line and '2.000000' in line for line in trace),
                  'null device: the engine, the mastering voice and the source voice open')
            check(len(submits) >= 0.9 * len(frames) > 60, 'null device: every frame submits its sound')
            check(20 < fps < 200, 'null device: the voice paces the frames')
        else:
            check(not submits and not any('CreateMasteringVoice' in line for line in trace),
                  'no device: no voice is opened')
            check(40 < fps < 80, 'no device: the clock paces about 60 frames a second')
            # "Чёткие пиксели — отрисовка до ..." as wine's trace escapes it
            titles = [float(line.split(':', 1)[0]) for line in trace
                      if 'set_window_text L"\\0427\\0451' in line and line[:1].isdigit()]
            gaps = [b - a for a, b in zip(titles, titles[1:])]
            check(gaps and 0.75 < sum(gaps) / len(gaps) < 1.35,
                  'QR_DEBUG sets the title about once a second (%d times)' % len(titles))


def imports(ctx):
    """The executable imports XInputGetState by ordinal and only from DLLs of a stock Windows, and
    exports the libretro functions by name."""
    objdump = shutil.which('x86_64-w64-mingw32-objdump')
    if not objdump:
        print('  skipped: import table (no x86_64-w64-mingw32-objdump)')
        return
    out = subprocess.run([objdump, '-p', os.path.join(ctx['args'].exe_dir, 'QuillrockRU-e2e.exe')],
                         capture_output=True, text=True, timeout=60).stdout
    dlls = {line.split(':', 1)[1].strip().lower() for line in out.splitlines() if 'DLL Name:' in line}
    stock = {'kernel32.dll', 'user32.dll', 'gdi32.dll', 'comdlg32.dll', 'shell32.dll', 'ole32.dll', 'winmm.dll',
             'msvcrt.dll', 'advapi32.dll', 'xinput1_4.dll'}
    check('xinput1_4.dll' in dlls and dlls <= stock, 'imports only stock DLLs: ' + ', '.join(sorted(dlls)))
    section = out.split('DLL Name: XINPUT1_4.dll', 1)[1].split('DLL Name:', 1)[0]
    entries = [line.split() for line in section.splitlines() if line.strip() and line.strip()[0].isdigit()]
    check(any(len(e) >= 3 and e[-1] == '<none>' and int(e[1]) == 2 for e in entries) and
          'XInputGetState' not in section, 'XInputGetState comes from XINPUT1_4.dll by ordinal 2')
    exported = {line.split()[-1] for line in out.splitlines() if line.strip().startswith('[') and 'retro_' in line}
    check(len(exported) == 25 and {'retro_api_version', 'retro_run', 'retro_unserialize'} <= exported,
          'the 25 libretro functions are exported by name')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--exe-dir', required=True)
    parser.add_argument('--testroms', required=True)
    parser.add_argument('--kzvrun', required=True)
    parser.add_argument('--translation-patch', default='')
    parser.add_argument('--only', nargs='*')
    args = parser.parse_args()

    for tool in ('Xvfb', 'xdotool', 'import', 'convert'):
        if not shutil.which(tool):
            skip('%s is not installed (scripts/setup.sh installs it)' % tool)
    if not wine_binary():
        skip('wine is not installed (scripts/setup.sh installs it)')
    if not os.path.isdir(args.testroms):
        skip('no test ROM folder at %s' % args.testroms)
    for exe in ('QuillrockRU.exe', 'QuillrockRU-e2e.exe', 'QuillrockRU-e2e-broken.exe', 'QuillrockRU-e2e-oversize.exe',
                'QuillrockRU-e2e-ControllerLatency.exe', 'QuillrockRU-e2e-RotZoom.exe', 'QuillrockRU-e2e-Twinkle.exe',
                'QuillrockRU-e2e-Saves.exe', 'qr_e2e_probe.exe'):
        if not os.path.exists(os.path.join(args.exe_dir, exe)):
            skip('%s is not built (mingw-w64 missing?)' % exe)

    started = time.monotonic()
    root = tempfile.mkdtemp(prefix='qr-e2e-')
    desktop = Desktop()
    wine = Wine(root)
    ctx = {'desktop': desktop, 'wine': wine, 'args': args, 'root': root}
    status = 0
    try:
        wine.boot(desktop)
        ctx['probe'] = Probe(ctx)
        pictures = [target_rect(*size)[2:] for size in ((CLIENT_W, CLIENT_H), (SMALLEST_W, SMALLEST_H))]
        wanted = [(h, w, text) for w, h in pictures for text in MESSAGES.values()]
        wanted += [(h, w, text) for w, h in pictures for text in SAVE_MESSAGES.values()]
        wanted.append((SCREEN_H, target_rect(SCREEN_W, SCREEN_H)[2], MESSAGES['ntsc']))
        ctx['messages'] = ctx['probe'].messages(wanted)
        check(all(m.cx > 0 for m in ctx['messages'].values()), 'the probe draws the on-screen messages')
        cut = ['%dx%d "%s": lines %s of widths %s in font %d' % (m.picture_width, m.height, m.text, m.lines,
                                                                  m.line_widths, m.font)
               for m in ctx['messages'].values() if not m.whole_in_picture()]
        check(not cut, 'every message is laid out whole inside its picture', '; '.join(cut))
        for step in (imports, first_start, play_hello, keys_move, controller_keys, choose_image, refusals, game_saves,
                     audio):
            if args.only and step.__name__ not in args.only:
                continue
            print('%s: %s' % (step.__name__, step.__doc__.splitlines()[0]), flush=True)
            step(ctx)
    except Failure as failure:
        print('windows_e2e: FAILED: %s (files in %s)' % (failure, root), flush=True)
        status = 1
    finally:
        wine.stop_all(desktop)
        desktop.close()
        if status == 0:
            shutil.rmtree(root, ignore_errors=True)
    print('windows_e2e: %s in %.0f s' % ('passed' if status == 0 else 'failed', time.monotonic() - started))
    return status


if __name__ == '__main__':
    sys.exit(main())
