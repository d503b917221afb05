#!/usr/bin/env python3
"""End-to-end test of QuillrockRU.exe: the cross-built program runs under wine on a virtual X
display (Xvfb), driven by xdotool and photographed with ImageMagick.

Exit code 0 when every step passed, 1 on the first failure, 77 (reported as skipped) when wine,
Xvfb, xdotool, ImageMagick or the test builds are missing.
"""
import argparse
import glob
import hashlib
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
SCREEN_W, SCREEN_H = 1280, 1024
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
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

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    @staticmethod
    def from_png(path):
        done = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], capture_output=True, timeout=30)
        size = subprocess.run(['identify', '-format', '%w %h', path], capture_output=True, text=True, timeout=30)
        w, h = (int(v) for v in size.stdout.split())
        return Picture(w, h, done.stdout)


def client_rect(desktop, window):
    """Screen rectangle of the window's client area (wine draws the frame itself: equal borders
    left, right and below, the caption above)."""
    x, y, w, h = desktop.geometry(window)
    if (w, h) == (SCREEN_W, SCREEN_H) and (x, y) == (0, 0):
        return x, y, w, h
    border = (w - CLIENT_W) // 2
    return x + border, y + h - CLIENT_H - border, CLIENT_W, CLIENT_H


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


def message_width(shot, top=8, bottom=60):
    """Rightmost column of white message text in the message band (0 when none)."""
    right = 0
    for y in range(top, bottom):
        for x in range(shot.width - 1, right, -1):
            if min(shot.pixel(x, y)) >= 0xF0:
                right = x
                break
    return right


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


# ---------------------------------------------------------------------------------------------

def play_hello(ctx):
    """HelloWorld found beside the exe (past a wrong image), checked, patched in memory, played; the keys."""
    desktop, wine, args = ctx['desktop'], ctx['wine'], ctx['args']
    hello = os.path.join(args.testroms, 'HelloWorld', 'HelloWorld.sfc')
    wrong = os.path.join(args.testroms, 'SPC700', 'Twinkle', 'Twinkle.sfc')
    # a wrong *.sfc beside the right *.smc: the .smc is found without a dialog
    exe = game_folder(ctx['root'], 'hello', os.path.join(args.exe_dir, 'QuillrockRU-e2e.exe'),
                      [(hello, 'HelloWorld.smc'), (wrong, 'Other.sfc')])
    image_path = os.path.join(os.path.dirname(exe), 'HelloWorld.smc')
    before = hashlib.sha256(open(image_path, 'rb').read()).hexdigest()
    write_settings(wine, 0, 0)

    # The picture the core draws from the patched image, and from the unpatched one.
    original = open(hello, 'rb').read()
    patched_path = os.path.join(ctx['root'], 'patched.sfc')
    with open(patched_path, 'wb') as f:
        f.write(make_e2e_data.patched_image(original))
    expected = {}
    for tag, path in (('patched', patched_path), ('original', hello)):
        png = os.path.join(ctx['root'], tag + '.png')
        subprocess.run([args.kzvrun, path, '--frames', '60', '--png', png], capture_output=True, timeout=120,
                       check=True)
        expected[tag] = Picture.from_png(png)
    check(not same_5bit(expected['patched'], expected['original']), 'the test patch changes the picture')

    process = wine.start(desktop, exe)
    window = desktop.wait_window('^Quillrock$')
    check(window is not None, 'the window opens')
    check(desktop.geometry(window)[2:] != (SCREEN_W, SCREEN_H), 'settings.ini fullscreen=0 starts windowed')
    time.sleep(2.3)  # the start-up message lasts 2 s
    rect = client_rect(desktop, window)
    shot = desktop.grab(*rect)
    frame = sharp_frame(shot)
    if frame is None or not same_5bit(frame, expected['patched']):
        desktop.save(os.path.join(ctx['root'], 'hello-window.png'))
    check(frame is not None, 'the 768x672 picture is drawn as sharp 3x3 pixels')
    check(same_5bit(frame, expected['patched']), 'the window shows the patched text')
    check(hashlib.sha256(open(image_path, 'rb').read()).hexdigest() == before, 'the image on disk is unchanged')
    rom_path = open(os.path.join(wine.data_folder, 'rom-path.txt'), 'rb').read()
    check(rom_path == windows_path(image_path).encode('utf-16-le'), 'rom-path.txt holds the UTF-16LE path')

    def message_after(*keys):
        """Width of the message that the keys bring up (0 when none comes within 1.5 s)."""
        time.sleep(2.05)  # let the previous message expire
        desktop.key(window, *keys)
        return wait_for(lambda: message_width(desktop.grab(*client_rect(desktop, window))), 1.5, 0.05)

    save = os.path.join(wine.data_folder, 'quicksave.state')
    none = message_after('F9')
    check(none > 0 and not os.path.exists(save), 'F9 before any save shows its message')
    saved = message_after('F5')
    check(saved > 0 and os.path.getsize(save) > 0, 'F5 writes quicksave.state and shows its message')
    check(not os.path.exists(save + '.tmp'), 'no temporary save file is left behind')
    loaded = message_after('F9')
    with open(save, 'wb') as f:
        f.write(b'not a state')
    corrupt = message_after('F9')
    check(0 < loaded < corrupt < none, 'F9 loads the save; a damaged save has its own message')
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
    help_box = desktop.wait_window('^Управление$', 10)
    check(help_box is not None, 'F1 shows the help box')
    desktop.key(help_box, 'Return')
    check(wait_for(lambda: not desktop.windows('^Управление$'), 5), 'the help box closes')

    # Last, as the smoothed picture costs the most per frame (its first frame builds a table).
    time.sleep(2.05)
    desktop.key(window, 'F2')
    smooth = wait_for(lambda: sharp_frame(desktop.grab(*client_rect(desktop, window))) is None, 10, 0.2)
    check(smooth, 'F2 turns sharp pixels into the smoothed (xBRZ) picture')
    desktop.key(window, 'F2')  # the television picture
    check(message_after('F2') > 0, 'F2 shows the picture-mode message')  # back to sharp pixels
    desktop.key(window, 'F2')  # smoothed again: the mode settings.ini must hold

    desktop.key(window, 'alt+F4')
    check(exit_code(process) == 0, 'Alt+F4 ends the program with exit code 0')
    settings = read_settings(wine)
    check(settings.get('filter') == '1' and settings.get('fullscreen') == '0',
          'settings.ini holds the new picture mode and the window mode')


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
    desktop.key(window, 'alt+F4')
    check(exit_code(process) == 0, 'the program ends with exit code 0')


def wrong_image(ctx):
    """A wrong image beside the exe: the first-run message, the dialog, the wrong-image message
    for a wrong choice, the dialog again, and exit code 0 when it is cancelled."""
    desktop, wine, args = ctx['desktop'], ctx['wine'], ctx['args']
    wrong = os.path.join(args.testroms, 'SPC700', 'Twinkle', 'Twinkle.sfc')
    exe = game_folder(ctx['root'], 'wrong', os.path.join(args.exe_dir, 'QuillrockRU-e2e.exe'), [(wrong, 'Wrong.sfc')])
    remembered = os.path.join(wine.data_folder, 'rom-path.txt')
    if os.path.exists(remembered):
        os.remove(remembered)
    process = wine.start(desktop, exe)
    box = desktop.wait_window('^Quillrock$')
    check(box is not None and not desktop.windows('^Укажите'), 'the first-run message comes before the dialog')
    desktop.key(box, 'Return')
    dialog = desktop.wait_window('^Укажите ром Quillrock \\(USA\\)$', 15)
    check(dialog is not None, 'the file dialog opens')
    desktop.type(dialog, windows_path(os.path.join(os.path.dirname(exe), 'Wrong.sfc')))
    desktop.key(dialog, 'Return')
    box = desktop.wait_window('^Quillrock$', 10)
    check(box is not None, 'a wrong image brings the wrong-image message')
    desktop.key(box, 'Return')
    dialog = desktop.wait_window('^Укажите ром Quillrock \\(USA\\)$', 15)
    check(dialog is not None, 'the dialog opens again')
    desktop.key(dialog, 'Escape')
    check(exit_code(process) == 0, 'cancelling the dialog ends the program with exit code 0')
    check(not os.path.exists(remembered), 'nothing is remembered')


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


def no_patch(ctx):
    """A program built without a translation patch says so and exits with code 1."""
    desktop, wine, args = ctx['desktop'], ctx['wine'], ctx['args']
    if args.translation_patch:
        print('  skipped: this tree is configured with a translation patch')
        return
    exe = game_folder(ctx['root'], 'nopatch', os.path.join(args.exe_dir, 'QuillrockRU.exe'))
    process = wine.start(desktop, exe)
    box = desktop.wait_window('^Quillrock$')
    check(box is not None, 'a message box comes up')
    desktop.key(box, 'Return')
    check(exit_code(process) == 1, 'the program ends with exit code 1')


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
    for exe in ('QuillrockRU.exe', 'QuillrockRU-e2e.exe', 'QuillrockRU-e2e-ControllerLatency.exe', 'QuillrockRU-e2e-Twinkle.exe'):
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
        for step in (imports, play_hello, controller_keys, wrong_image, no_patch, audio):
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
