// The web page in a real browser (the system's Chromium, headless, driven by
// playwright-core), against native renders made in the same run:
//   - sound: the bytes the page's AudioWorklet played (handed back in the test mode)
//     are byte-identical to `vyxplay --audio=wav:` for the demo song and for a batch of
//     generated songs, with the same scripted keys, played as one play list in the page;
//   - screens: the canvas after a block is pixel-identical to `--snapshot=BLOCK:FILE.png`
//     for each of the seven screens;
//   - the page itself: one click plays, the keyboard and the button bar send the
//     player's keys, PgUp/PgDn move through the play list, a bad file shows the
//     player's own error line, ?song= plays a song from the page's folder;
//   - modules: a dropped module is imported in the page into the song the native
//     importer makes, and plays as natively; a refused one shows why; one on which the
//     importer traps or never ends costs one line, the page plays on, and the next
//     module is imported.
//
// Usage: node web_test.mjs WEB_DIR NATIVE_BUILD [SCREENSHOT_DIR]
//   WEB_DIR         the built page (build/web)
//   NATIVE_BUILD    a native build holding vyxplay and vyx_make_songs
//   SCREENSHOT_DIR  where to put a picture of each screen as the page shows it
//   VYX_WEB_SONGS   the number of generated random songs (default 200)
//   VYX_CHROMIUM    the browser (default: chromium on PATH)
import { spawn, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const [builtDir, nativeBuild, shotDir] = process.argv.slice(2).map((p) => p && path.resolve(p));
const randomSongs = Number(process.env.VYX_WEB_SONGS || 200);
const vyxplay = path.join(nativeBuild, 'player/frame/vyxplay');
const makeSongs = path.join(nativeBuild, 'tools/songgen/vyx_make_songs');
const vyximport = path.join(nativeBuild, 'importer/vyximport');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vyx_web_'));
// The page is served from a copy, so the test may put songs beside it.
const webDir = path.join(work, 'page');
if (!fs.existsSync(path.join(builtDir, 'vyxplay.wasm'))) {
    console.error(`${builtDir}: no web page built there (scripts/build-web.sh builds it)`);
    process.exit(1);
}
fs.cpSync(builtDir, webDir, { recursive: true });

let passed = 0;
let failed = 0;
function check(ok, what, detail = '') {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        console.log(`FAILED: ${what}${detail ? `: ${detail}` : ''}`);
    }
}

// ---- native side

function findChromium() {
    const setting = process.env.VYX_CHROMIUM;
    if (setting) return setting;
    for (const dir of (process.env.PATH || '').split(':')) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = path.join(dir, name);
            if (fs.existsSync(candidate)) return candidate;
        }
    }
    throw new Error('no chromium on PATH (set VYX_CHROMIUM)');
}

// The sound of a WAV file: its data chunk, without the pad byte.
function wavData(file) {
    const bytes = fs.readFileSync(file);
    const size = bytes.readUInt32LE(40);
    return bytes.subarray(44, 44 + Math.min(size, bytes.length - 44));
}

function sha(bytes) { return createHash('sha256').update(bytes).digest('hex'); }

// Runs native renders, a few at a time.
async function renderAll(jobs, parallel = 4) {
    let next = 0;
    async function worker() {
        while (next < jobs.length) {
            const job = jobs[next++];
            await new Promise((resolve, reject) => {
                const child = spawn(vyxplay, job.args, { stdio: ['ignore', 'ignore', 'pipe'], cwd: job.cwd });
                let err = '';
                child.stderr.on('data', (d) => { err += d; });
                child.on('exit', (code) => { job.exit = code; job.stderr = err; resolve(); });
                child.on('error', reject);
            });
        }
    }
    await Promise.all(Array.from({ length: parallel }, worker));
}

// An 8-bit RGB or RGBA PNG as RGBA bytes.
function decodePng(file) {
    const png = fs.readFileSync(file);
    let at = 8, width = 0, height = 0, type = 0;
    const idat = [];
    while (at < png.length) {
        const length = png.readUInt32BE(at);
        const kind = png.toString('latin1', at + 4, at + 8);
        const data = png.subarray(at + 8, at + 8 + length);
        if (kind === 'IHDR') {
            width = data.readUInt32BE(0);
            height = data.readUInt32BE(4);
            if (data[8] !== 8 || (data[9] !== 2 && data[9] !== 6) || data[12] !== 0) throw new Error(`${file}: not 8-bit RGB(A)`);
            type = data[9];
        } else if (kind === 'IDAT') {
            idat.push(data);
        }
        at += 12 + length;
    }
    const channels = type === 6 ? 4 : 3;
    const raw = zlib.inflateSync(Buffer.concat(idat));
    const stride = width * channels;
    const rows = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const a = x >= channels ? rows[y * stride + x - channels] : 0;
            const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
            const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
            let v = line[x];
            if (filter === 1) v += a;
            else if (filter === 2) v += b;
            else if (filter === 3) v += (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            rows[y * stride + x] = v & 255;
        }
    }
    const rgba = Buffer.alloc(width * height * 4);
    for (let i = 0; i < width * height; ++i) {
        rgba[4 * i] = rows[channels * i];
        rgba[4 * i + 1] = rows[channels * i + 1];
        rgba[4 * i + 2] = rows[channels * i + 2];
        rgba[4 * i + 3] = 255;
    }
    return { width, height, rgba };
}

// A small four-channel module (the "M.K." layout), written here so the test needs no
// module file: one looped sample, one pattern of a few notes.
function makeModule() {
    const sampleLength = 64;  // bytes
    const header = Buffer.alloc(1084);
    header.write('vyx web test', 0, 'latin1');
    const s = 20;  // the first sample's record
    header.write('square', s, 'latin1');
    header.writeUInt16BE(sampleLength / 2, s + 22);
    header[s + 25] = 48;  // volume
    header.writeUInt16BE(0, s + 26);
    header.writeUInt16BE(sampleLength / 2, s + 28);  // looped whole
    for (let i = 1; i < 31; ++i) header.writeUInt16BE(1, 20 + 30 * i + 28);
    header[950] = 1;  // positions
    header[951] = 127;
    header.write('M.K.', 1080, 'latin1');
    const pattern = Buffer.alloc(64 * 4 * 4);
    const periods = [428, 381, 339, 320, 285, 254, 226, 214];
    for (let row = 0; row < 64; row += 8) {
        const channel = (row / 8) % 4;
        const period = periods[row / 8];
        const at = (row * 4 + channel) * 4;
        pattern[at] = (1 & 0xF0) | (period >> 8);
        pattern[at + 1] = period & 0xFF;
        pattern[at + 2] = (1 & 0x0F) << 4;
    }
    const sample = Buffer.alloc(sampleLength);
    for (let i = 0; i < sampleLength; ++i) sample[i] = i < sampleLength / 2 ? 80 : 256 - 80;
    return Buffer.concat([header, pattern, sample]);
}

// Bytes no importer takes for a module: the same every run.
function noise(size) {
    const out = Buffer.alloc(size);
    let state = 12345;
    for (let i = 0; i < size; ++i) {
        state = (state * 1103515245 + 12345) >>> 0;
        out[i] = state >>> 24;
    }
    return out;
}

// ---- the page's server

function startServer() {
    return new Promise((resolve, reject) => {
        const server = spawn('python3', [path.join(root, 'scripts/serve-web.py'), webDir, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
        server.stdout.on('data', (d) => {
            const match = /http:\/\/127\.0\.0\.1:\d+\//.exec(String(d));
            if (match) resolve({ server, url: match[0] });
        });
        server.on('exit', (code) => reject(new Error(`the server ended (${code})`)));
    });
}

async function openPage(browser, url) {
    const page = await browser.newPage();
    page.on('pageerror', (error) => check(false, 'no script error in the page', error.message));
    await page.goto(url);
    await page.waitForFunction(() => window.vyxTest && window.vyxTest.ready, null, { timeout: 30000 });
    return page;
}

function testUrl(base, args, extra = '') {
    return `${base}?test=1&args=${encodeURIComponent(args.join('\n'))}${extra}`;
}

// The sound of each song the page played: name, exit code, size and hash (the bytes
// themselves only on request).
function pageSongs(page, withBytes = -1) {
    return page.evaluate(async (wanted) => {
        const toBase64 = (bytes) => {
            let text = '';
            for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
            return btoa(text);
        };
        const out = [];
        for (let i = 0; i < vyxTest.songs.length; ++i) {
            const song = vyxTest.songs[i];
            const size = song.chunks.reduce((n, c) => n + c.length, 0);
            const all = new Uint8Array(size);
            let at = 0;
            for (const c of song.chunks) { all.set(c, at); at += c.length; }
            const digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', all))]
                .map((b) => b.toString(16).padStart(2, '0')).join('');
            out.push({ name: song.name, exit: song.exit, messages: song.messages, size, sha: digest,
                       bytes: i === wanted ? toBase64(all) : undefined });
        }
        return out;
    }, withBytes);
}

async function waitForEnd(page, songs, timeout = 600000) {
    // Ended, and every chunk sent to the worklet handed back.
    await page.waitForFunction((n) => vyxTest.songs.length >= n && vyxTest.songs.every((s) => s.exit >= 0) && !vyxTest.playing() &&
                               vyxTest.owners.length === 0,
                               songs, { timeout, polling: 100 });
}

function firstDifference(a, b) {
    const n = Math.min(a.length, b.length);
    for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
    return a.length === b.length ? -1 : n;
}

// ---- the checks

// The same keys for every song: channel mutes, the volume step, pattern jumps.
const Keys = '--keys=12:1,20:V,28:+,40:3,44:1,52:-,60:Space,70:V';

async function soundOfSongs(browser, base) {
    const songDir = path.join(work, 'songs');
    fs.mkdirSync(songDir);
    const songs = [{ name: 'demo.vyx', file: path.join(webDir, 'demo.vyx') }];
    const make = (name, ...args) => {
        const file = path.join(songDir, name);
        execFileSync(makeSongs, [...args, file]);
        songs.push({ name, file });
    };
    make('dense16.vyx', 'dense', '16', '6');
    make('dense4.vyx', 'dense', '4', '3');
    make('short8.vyx', 'short', '8', '3');
    make('tiny.vyx', 'tiny');
    for (let seed = 1; seed <= randomSongs; ++seed) make(`random${seed}.vyx`, 'random', String(seed));

    const jobs = songs.map((song, i) => ({
        args: ['--video=none', `--audio=wav:${path.join(work, `native${i}.wav`)}`, '--loops=1', Keys, '--', song.file],
    }));
    await renderAll(jobs);
    const native = jobs.map((job, i) => ({ exit: job.exit, data: job.exit === 0 ? wavData(path.join(work, `native${i}.wav`)) : null, stderr: job.stderr }));
    for (let i = 0; i < native.length; ++i) check(native[i].exit === 0, `native render of ${songs[i].name}`, native[i].stderr);

    // The demo plays after the click; the generated songs are dropped as one play list
    // after it and play through to the end of the list.
    const page = await openPage(browser, testUrl(base, ['--loops=1', Keys]));
    await page.click('#start');
    await waitForEnd(page, 1);
    await page.evaluate((list) => vyxTest.addSongs(list),
                        songs.slice(1).map((s) => ({ name: s.name, data: fs.readFileSync(s.file).toString('base64') })));
    await waitForEnd(page, songs.length);
    const heard = await pageSongs(page);
    check(heard.length === songs.length, 'the page played every song', `${heard.length} of ${songs.length}`);
    let identical = 0;
    for (let i = 0; i < Math.min(heard.length, songs.length); ++i) {
        const expected = native[i].data;
        if (!expected) continue;
        const same = heard[i].name === songs[i].name && heard[i].size === expected.length && heard[i].sha === sha(expected);
        if (same) {
            ++identical;
        } else {
            const [withBytes] = (await pageSongs(page, i)).slice(i, i + 1);
            const got = Buffer.from(withBytes.bytes, 'base64');
            check(false, `the page's sound of ${songs[i].name} is the native render's`,
                  `${got.length} bytes against ${expected.length}, first difference at byte ${firstDifference(got, expected)}`);
        }
        check(heard[i].exit === 0, `${songs[i].name} ends with exit code 0 in the page`, `exit ${heard[i].exit}`);
    }
    check(identical === songs.length, 'every song byte-identical', `${identical} of ${songs.length}`);
    console.log(`sound: ${identical} of ${songs.length} songs byte-identical to the native WAV renders`);
    await page.close();
}

// Every screen, by its key, with a picture a few blocks after the key.
const Screens = [
    { name: 'main', key: 'M' },
    { name: 'instructions', key: 'I' },
    { name: 'sample-details', key: 'T' },
    { name: 'pattern', key: 'P' },
    { name: 'scope', key: 'S' },
    { name: 'waveform', key: 'W' },
    { name: 'fireworks', key: 'K' },
];

async function screens(browser, base) {
    const keys = [];
    const snaps = [];
    Screens.forEach((screen, i) => {
        const block = 40 + 30 * i;
        keys.push(`${block}:${screen.key}`);
        screen.block = block + 20;
        screen.png = path.join(work, `screen-${screen.name}.png`);
        snaps.push(`--snapshot=${screen.block}:${screen.png}`);
    });
    const args = [`--keys=${keys.join(',')}`, ...snaps, '--time=20'];
    // In the page's folder, so the screens name the song as the page does.
    const native = { args: ['--video=none', `--audio=wav:${path.join(work, 'screens.wav')}`, ...args, '--', 'demo.vyx'], cwd: webDir };
    await renderAll([native]);
    check(native.exit === 0, 'native render with snapshots', native.stderr);

    const page = await openPage(browser, testUrl(base, args));
    await page.click('#start');
    for (const screen of Screens) {
        await page.waitForFunction((b) => vyxTest.held === b && vyxTest.drawnHeld === b, screen.block, { timeout: 60000 });
        const expected = decodePng(screen.png);
        const got = await page.evaluate(() => {
            const p = vyxTest.canvasPixels();
            let text = '';
            for (let i = 0; i < p.data.length; i += 0x8000) text += String.fromCharCode(...p.data.subarray(i, i + 0x8000));
            return { width: p.width, height: p.height, data: btoa(text) };
        });
        const pixels = Buffer.from(got.data, 'base64');
        let differing = 0;
        const box = [got.width, got.height, -1, -1];
        if (got.width === expected.width && got.height === expected.height) {
            for (let i = 0; i < pixels.length; i += 4) {
                if (pixels[i] === expected.rgba[i] && pixels[i + 1] === expected.rgba[i + 1] && pixels[i + 2] === expected.rgba[i + 2]) continue;
                ++differing;
                const x = (i / 4) % got.width, y = Math.floor(i / 4 / got.width);
                box[0] = Math.min(box[0], x); box[1] = Math.min(box[1], y); box[2] = Math.max(box[2], x); box[3] = Math.max(box[3], y);
            }
        }
        check(got.width === expected.width && got.height === expected.height && differing === 0,
              `the canvas shows the ${screen.name} screen as --snapshot draws it`,
              `${got.width}x${got.height} against ${expected.width}x${expected.height}, ${differing} pixels differ` +
              (differing ? ` within x ${box[0]}-${box[2]}, y ${box[1]}-${box[3]}` : ''));
        if (shotDir) {
            await page.locator('#screen').screenshot({ path: path.join(shotDir, `web-${screen.name}.png`) });
            if (screen.name === 'main') await page.screenshot({ path: path.join(shotDir, 'web-page.png') });
        }
        await page.evaluate(() => vyxTest.goOn());
    }
    console.log(`screens: ${Screens.length} compared with the native snapshots`);
    await page.close();
}

// What a user does: the keyboard and the buttons, the play list, a bad file, ?song=.
async function usingThePage(browser, base) {
    const demo = fs.readFileSync(path.join(webDir, 'demo.vyx')).toString('base64');
    const page = await openPage(browser, `${base}?test=1`);
    await page.click('#start');
    await page.waitForFunction(() => vyxTest.songs.length === 1 && vyxTest.playing());
    const screenOf = () => page.evaluate(() => vyxTest.canvasPixels().width);
    // S switches to the oscilloscope (a graphics screen: 320x200), M back to text.
    await page.keyboard.press('s');
    await page.waitForFunction(() => vyxTest.canvasPixels().width === 320, null, { timeout: 10000 });
    await page.click('button[data-keys="M"]');
    await page.waitForFunction(() => vyxTest.canvasPixels().width === 640, null, { timeout: 10000 });
    check(await screenOf() === 640, 'the Main button brings the text screen back');
    // Enter pauses: no more sound is made until the Pause button resumes.
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => vyxTest.paused(), null, { timeout: 10000 });
    const before = await page.evaluate(() => vyxTest.produced());
    await page.waitForTimeout(300);
    check(await page.evaluate(() => vyxTest.produced()) === before, 'a paused run makes no sound');
    await page.click('button[data-keys="Enter"]');
    await page.waitForFunction((n) => !vyxTest.paused() && vyxTest.produced() > n, before, { timeout: 10000 });

    // A bad file and a second copy of the demo after it: PgDn skips the bad one with
    // the player's error line and plays the copy; PgUp goes back over it to the first.
    await page.evaluate((list) => vyxTest.addSongs(list), [{ name: 'bad.vyx', data: btoa('not a song at all '.repeat(8)) }, { name: 'again.vyx', data: demo }]);
    await page.waitForFunction(() => vyxTest.songs.length >= 3 && vyxTest.playing(), null, { timeout: 10000 });
    let songs = await pageSongs(page);
    check(songs[0].exit === 99, 'dropping songs stops the one that plays', `exit ${songs[0].exit}`);
    check(songs[1].name === 'bad.vyx' && songs[1].exit === 1 && songs[1].messages.includes('vyxplay: bad.vyx: not a VYX song'),
          'a bad file shows the player\'s own error', JSON.stringify(songs[1].messages));
    const shown = await page.textContent('#messages');
    check(shown.includes('vyxplay: bad.vyx: not a VYX song'), 'the error line is on the page', shown);
    check(songs[2].name === 'again.vyx', 'the song after the bad one plays');
    await page.keyboard.press('PageUp');
    await page.waitForFunction(() => vyxTest.songs.length >= 5 && vyxTest.playing(), null, { timeout: 10000 });
    songs = await pageSongs(page);
    check(songs[2].exit === 15 && songs[3].name === 'bad.vyx' && songs[4].name === 'demo.vyx',
          'PgUp goes back through the list, past the bad file', songs.map((s) => `${s.name}:${s.exit}`).join(' '));
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !vyxTest.playing(), null, { timeout: 10000 });
    songs = await pageSongs(page);
    check(songs[songs.length - 1].exit === 99, 'Esc stops', `exit ${songs[songs.length - 1].exit}`);
    const status = await page.textContent('#status');
    check(status === 'stopped', 'the page says it stopped', status);
    await page.close();

    // A song beside the page, by name; one elsewhere is refused.
    fs.copyFileSync(path.join(webDir, 'demo.vyx'), path.join(webDir, 'Copy Of Demo.vyx'));
    try {
        const named = await openPage(browser, `${base}?test=1&song=${encodeURIComponent('Copy Of Demo.vyx')}&args=--loops%3D1`);
        await named.click('#start');
        await waitForEnd(named, 1);
        const [song] = await pageSongs(named);
        check(song.name === 'Copy Of Demo.vyx' && song.exit === 0 && song.size > 0, '?song= plays a song from the page\'s folder',
              `${song.name} ${song.exit} ${song.size}`);
        await named.close();
    } finally {
        fs.unlinkSync(path.join(webDir, 'Copy Of Demo.vyx'));
    }
    const elsewhere = await openPage(browser, `${base}?test=1&song=..%2Fsecret.vyx`);
    const said = await elsewhere.textContent('#messages');
    check(said.includes('not a song beside this page'), '?song= outside the page\'s folder is refused', said);
    await elsewhere.close();

    // Outside the test mode the cursor blinks: once the run has ended it is the only
    // thing that changes the picture, and the page still shows it lit and dark.
    const plain = await browser.newPage();
    await plain.goto(base);
    await plain.waitForFunction(() => !document.getElementById('start').disabled);
    await plain.click('#start');
    await plain.waitForFunction(() => document.getElementById('status').textContent.startsWith('playing'));
    await plain.keyboard.press('Escape');
    await plain.waitForFunction(() => document.getElementById('status').textContent === 'stopped');
    const looks = new Set();
    for (let i = 0; i < 12 && looks.size < 2; ++i) {
        looks.add(await plain.evaluate(() => {
            const canvas = document.getElementById('screen');
            return canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.reduce((n, v) => n + v, 0);
        }));
        await plain.waitForTimeout(60);
    }
    check(looks.size === 2, 'a stopped page blinks its cursor', [...looks].join(' '));
    await plain.close();
    console.log('page: keys, buttons, play list, errors, ?song= and blinking checked');
}

// A module dropped on the page is imported there (libxmp loaded only then) into the song
// the native importer makes of it, and played as the native player plays that song; a
// file that is no module is refused with the importer's reason.
async function modules(browser, base) {
    const module = makeModule();
    const moduleFile = path.join(work, 'tune.mod');
    const songFile = path.join(work, 'tune.vyx');
    fs.writeFileSync(moduleFile, module);
    execFileSync(vyximport, ['-q', '-o', songFile, moduleFile]);
    const job = { args: ['--video=none', `--audio=wav:${path.join(work, 'tune.wav')}`, '--loops=1', '--', songFile] };
    await renderAll([job]);
    check(job.exit === 0, 'native render of the imported song', job.stderr);

    const page = await openPage(browser, testUrl(base, ['--loops=1']));
    const loaded = () => page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name.split('/').pop()));
    await page.click('#start');
    await page.waitForFunction(() => vyxTest.songs.length === 1 && vyxTest.playing());
    check(!(await loaded()).some((name) => name.startsWith('vyximport') || name.startsWith('import-worker')),
          'the importer is not loaded before a module is dropped', (await loaded()).join(' '));
    await page.evaluate((files) => vyxTest.dropFiles(files),
                        [{ name: 'tune.mod', data: module.toString('base64') }, { name: 'noise.xm', data: noise(4000).toString('base64') }]);
    await page.waitForFunction(() => vyxTest.imports.length === 2 && vyxTest.songs.some((s) => s.name === 'tune.vyx'), null, { timeout: 60000 });
    await waitForEnd(page, 2);
    const [converted, refused] = await page.evaluate(() => vyxTest.imports);
    check(converted.ok && converted.line.startsWith('vyximport: tune.mod -> tune.vyx: ') && converted.line.includes(' 4 channels, '),
          'a dropped module is converted, with a line saying what it became', converted.line);
    check(!refused.ok && refused.line === 'vyximport: noise.xm: not a module format libxmp knows',
          'a file that is no module is refused with the reason', refused.line);
    const shown = await page.textContent('#messages');
    check(shown.includes(converted.line) && shown.includes(refused.line), 'both lines are on the page', shown);
    const songs = await pageSongs(page);
    const tune = songs.find((song) => song.name === 'tune.vyx');
    const expected = wavData(path.join(work, 'tune.wav'));
    check(tune && tune.exit === 0 && tune.size === expected.length && tune.sha === sha(expected),
          'the imported song sounds in the page as the native player plays the native import',
          tune ? `${tune.size} bytes against ${expected.length}, exit ${tune.exit}` : 'not played');
    console.log('modules: a dropped module imported and played, a refused one explained');
    await page.close();
}

// The importer's Worker as the page runs it, with its module changed so that a file
// named trap* makes it read past its memory (a trap, as a libxmp fault would give) and
// one named stall* never returns; other files are imported as usual.
const FaultyWorker = `importScripts('import-worker.js');
importer.then((m) => {
    const real = m._vyx_import;
    m._vyx_import = (data, size, name, song) => {
        const shown = m.UTF8ToString(name);
        if (shown.startsWith('trap')) return real(0xFFFFFF00, size, name, song);
        if (shown.startsWith('stall')) for (;;) {}
        return real(data, size, name, song);
    };
});
`;

async function importerFaults(browser, base) {
    fs.writeFileSync(path.join(webDir, 'faulty-worker.js'), FaultyWorker);
    const module = makeModule().toString('base64');
    const page = await openPage(browser, `${base}?test=1&importer=faulty-worker.js&importLimitMs=2000`);
    await page.click('#start');
    await page.waitForFunction(() => vyxTest.songs.length === 1 && vyxTest.playing());
    const dropped = page.evaluate((files) => vyxTest.dropFiles(files),
                                  ['trap.mod', 'stall.mod', 'tune.mod'].map((name) => ({ name, data: module })));
    await page.waitForFunction(() => vyxTest.imports.length === 1, null, { timeout: 10000 });
    const before = await page.evaluate(() => vyxTest.produced());
    await page.waitForFunction(() => vyxTest.imports.length === 2, null, { timeout: 10000 });
    check(await page.evaluate(() => vyxTest.produced()) > before && await page.evaluate(() => vyxTest.songs.length) === 1,
          'the song plays on while the importer is stuck');
    await dropped;
    await page.waitForFunction(() => vyxTest.songs.some((s) => s.name === 'tune.vyx') && vyxTest.playing(), null, { timeout: 10000 });
    const [trap, stall, tune] = await page.evaluate(() => vyxTest.imports);
    check(!trap.ok && trap.line === 'vyximport: trap.mod: libxmp crashed reading it (memory access out of bounds)',
          'a trap in the importer is a crash of its own', trap.line);
    check(!stall.ok && stall.line === 'vyximport: stall.mod: libxmp took too long reading it (more than 2 s)',
          'an importer that never answers is stopped at the limit', stall.line);
    check(tune.ok && tune.line.startsWith('vyximport: tune.mod -> tune.vyx: '), 'the module after them is imported', tune.line);
    const lines = await page.$$eval('#messages div', (divs) => divs.map((d) => d.textContent));
    check(lines.filter((l) => l.includes('trap.mod')).length === 1 && lines.filter((l) => l.includes('stall.mod')).length === 1,
          'each fault shows one line on the page', lines.join(' | '));
    console.log('importer faults: a trap and a stall cost one line each, the next module imported');
    await page.close();
}

// ---- main

const { server, url } = await startServer();
const browser = await chromium.launch({
    executablePath: findChromium(),
    // The network here is closed: nothing in the background may try to reach it.
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
try {
    await soundOfSongs(browser, url);
    await screens(browser, url);
    await usingThePage(browser, url);
    await modules(browser, url);
    await importerFaults(browser, url);
} catch (error) {
    check(false, 'the browser test ran to its end', error.stack);
} finally {
    await browser.close();
    server.kill();
    fs.rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
