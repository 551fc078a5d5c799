// Figures of the web page in the system's Chromium (not a test: a benchmark, run by
// hand, whose numbers go into the README):
//   - rendering speed in the page, for the dense 16-channel song: seconds of sound per
//     second of rendering, median of several runs;
//   - what playing costs: the CPU time of all Chromium's processes while the page plays
//     that song in real time, against the same page stopped, as a share of one core
//     (medians of three rounds of 10 s each);
//   - the time from the click to the first bytes in the AudioWorklet, and the latency
//     the AudioContext reports after that;
//   - the bytes the page loads before its first sound, as sent (gzip).
//
// Usage: node measure.mjs WEB_DIR MAKE_SONGS
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const [builtDir, makeSongs] = process.argv.slice(2).map((p) => path.resolve(p));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vyx_web_measure_'));
const webDir = path.join(work, 'page');
fs.cpSync(builtDir, webDir, { recursive: true });
execFileSync(makeSongs, ['dense', '16', '60', path.join(webDir, 'dense16.vyx')]);
const dense = fs.readFileSync(path.join(webDir, 'dense16.vyx')).toString('base64');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = spawn('python3', [path.join(root, 'scripts/serve-web.py'), webDir, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const base = await new Promise((resolve) => server.stdout.on('data', (d) => {
    const match = /http:\/\/127\.0\.0\.1:\d+\//.exec(String(d));
    if (match) resolve(match[0]);
}));
const browser = await chromium.launch({
    executablePath: process.env.VYX_CHROMIUM || '/usr/bin/chromium',
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});

// The browser's process: the chromium whose parent is this script.
function browserPid() {
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(entry)) continue;
        try {
            const text = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
            const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
            if (Number(fields[1]) === process.pid && text.includes('(chrom')) return Number(entry);
        } catch { /* gone */ }
    }
    throw new Error('no browser process below this one');
}

// CPU seconds of the browser and every process below it.
function cpuSeconds(rootPid) {
    const ticks = 100;  // USER_HZ on Linux
    const stats = [];
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(entry)) continue;
        try {
            const text = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
            const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
            stats.push({ pid: Number(entry), ppid: Number(fields[1]), cpu: Number(fields[11]) + Number(fields[12]) });
        } catch { /* gone */ }
    }
    const inTree = new Set([rootPid]);
    for (let grew = true; grew;) {
        grew = false;
        for (const s of stats) if (!inTree.has(s.pid) && inTree.has(s.ppid)) { inTree.add(s.pid); grew = true; }
    }
    return stats.filter((s) => inTree.has(s.pid)).reduce((n, s) => n + s.cpu, 0) / ticks;
}

try {
    // Speed: the whole 60 s song, five times.
    let page = await browser.newPage();
    await page.goto(`${base}?test=1`);
    await page.waitForFunction(() => window.vyxTest && vyxTest.ready);
    for (const [what, args] of [['as a WAV render (no screen)', ['--loops=1', '--video=none']],
                                ['playing (the main screen drawn every block)', ['--loops=1']]]) {
        const speeds = [];
        for (let i = 0; i < 7; ++i) {
            const r = await page.evaluate(([data, a]) => vyxTest.renderSpeed('dense16.vyx', data, a), [dense, args]);
            speeds.push(r.seconds / (r.ms / 1000));
        }
        console.log(`dense 16-channel song in the page, ${what}: ${median(speeds).toFixed(0)}x real time ` +
                    `(median of 7: ${speeds.map((s) => s.toFixed(0)).join(', ')})`);
    }

    // First sound and the bytes loaded before it, five fresh loads.
    const firsts = [], loaded = [], latency = [];
    for (let i = 0; i < 5; ++i) {
        const fresh = await browser.newContext();
        const p = await fresh.newPage();
        await p.goto(`${base}?test=1`);
        await p.waitForFunction(() => window.vyxTest && vyxTest.ready);
        await p.click('#start');
        await p.waitForFunction(() => vyxTest.firstSoundMs >= 0);
        const r = await p.evaluate(() => ({
            first: vyxTest.firstSoundMs,
            bytes: performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'))
                .reduce((n, e) => n + e.transferSize, 0),
            files: performance.getEntriesByType('resource').map((e) => `${e.name.split('/').pop()} ${e.transferSize}`),
        }));
        firsts.push(r.first);
        loaded.push(r.bytes);
        if (i === 0) console.log(`loaded before the first sound: ${r.files.join(', ')}`);
        await fresh.close();
    }
    console.log(`click to the first bytes in the worklet: ${median(firsts).toFixed(0)} ms (median of 5: ${firsts.map((f) => f.toFixed(0)).join(', ')})`);
    console.log(`loaded before the first sound, as sent: ${(median(loaded) / 1024).toFixed(1)} KB`);

    // Playing in real time: CPU of all of Chromium over 10 s playing against 10 s of the
    // same page stopped, three rounds each, alternating.
    await page.close();
    page = await browser.newPage();
    await page.goto(`${base}?song=dense16.vyx`);
    await page.waitForFunction(() => !document.getElementById('start').disabled);
    const pid = browserPid();
    const span = 10;
    const over = async () => {
        const before = cpuSeconds(pid);
        await page.waitForTimeout(span * 1000);
        return (cpuSeconds(pid) - before) / span;
    };
    const idle = [], busy = [];
    for (let round = 0; round < 3; ++round) {
        idle.push(await over());
        await page.click('#start');
        await page.waitForTimeout(1000);
        busy.push(await over());
        await page.keyboard.press('Escape');
        await page.waitForTimeout(1000);
    }
    const cost = median(busy) - median(idle);
    console.log(`playing the dense song: all Chromium processes ${(median(busy) * 100).toFixed(1)} % of one core ` +
                `(${busy.map((b) => (b * 100).toFixed(1)).join(', ')}), stopped ${(median(idle) * 100).toFixed(1)} % ` +
                `(${idle.map((b) => (b * 100).toFixed(1)).join(', ')}): playing costs ${(cost * 100).toFixed(1)} %`);

    // The yardstick on a case whose answer is known: a bare page whose worklet plays
    // silence at the card's rate and whose canvas of the same size is redrawn as often as
    // the player's screen. It does none of the player's work, so what it costs is the
    // browser's own price for sound and a moving picture, which the page cannot go below.
    await page.close();
    page = await browser.newPage();
    await page.goto(`${base}?test=1`);
    await page.setContent(`<button id="go">go</button><canvas id="c" width="640" height="400"></canvas><script>
        const worklet = 'registerProcessor("silence", class extends AudioWorkletProcessor {' +
            ' process(i, outputs) { outputs[0][0].fill(0); return true; } });';
        document.getElementById('go').onclick = async () => {
            const context = new AudioContext({ sampleRate: 43478, latencyHint: 'interactive' });
            await context.audioWorklet.addModule(URL.createObjectURL(new Blob([worklet], { type: 'text/javascript' })));
            new AudioWorkletNode(context, 'silence').connect(context.destination);
            const g = document.getElementById('c').getContext('2d');
            const image = g.createImageData(640, 400);
            let n = 0;
            const draw = () => { image.data.fill(n++ & 255); g.putImageData(image, 0, 0); };
            setInterval(draw, 1000 / 29);
            window.bareStarted = true;
        };
    </script>`);
    const bareIdle = [await over()];
    await page.click('#go');
    await page.waitForFunction(() => window.bareStarted === true);
    await page.waitForTimeout(1000);
    const bare = [];
    for (let round = 0; round < 3; ++round) bare.push(await over());
    const floor = median(bare) - bareIdle[0];
    console.log(`a bare page, silence through a worklet and a canvas redrawn 29 times a second: ` +
                `${(median(bare) * 100).toFixed(1)} % (${bare.map((b) => (b * 100).toFixed(1)).join(', ')}), ` +
                `idle ${(bareIdle[0] * 100).toFixed(1)} %: the browser's floor ${(floor * 100).toFixed(1)} %; ` +
                `the player's own share of playing ${((cost - floor) * 100).toFixed(1)} %`);
} finally {
    await browser.close();
    server.kill();
    fs.rmSync(work, { recursive: true, force: true });
}
