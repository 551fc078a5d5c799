// Figures of the web page in the system's Chromium (not a test: a benchmark, run by
// hand, whose numbers go into the README):
//   - rendering speed in the page, for the dense 16-channel song: seconds of sound per
//     second of rendering, median of several runs;
//   - what playing costs: the CPU time of all Chromium's processes (from /proc) while the
//     page plays that song in real time, against no page and against the page stopped,
//     as a share of one core: rounds of windows, the medians of the rounds'
//     differences, with where it goes by process kind and by thread; the same measure
//     first on a page doing nothing (0), a worker spinning a known share of a core, and
//     bare pages whose worklet plays silence, whose canvas is redrawn, or both (the
//     browser's own price for sound and a moving picture); the frames the worklet had
//     no sound for while the page played;
//   - the time from the click to the first bytes in the AudioWorklet;
//   - the bytes the page loads before its first sound, as sent (gzip).
//
// Usage: node measure.mjs WEB_DIR MAKE_SONGS [OTHER_WEB_DIR]
//   OTHER_WEB_DIR        the page of another build, whose cost of playing is measured
//                        in the same rounds (before and after a change)
//   VYX_MEASURE          which figures: speed,first,yardsticks,cost (all by default)
//   VYX_MEASURE_ROUNDS   rounds of the cost figures (7)
//   VYX_MEASURE_SECONDS  seconds of each window (10)
//   VYX_MEASURE_HINT     the bare pages' latency hint (the page's: interactive)
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const [builtDir, makeSongs, otherBuilt] = process.argv.slice(2).map((p) => path.resolve(p));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vyx_web_measure_'));
const webDir = path.join(work, 'page');
fs.cpSync(builtDir, webDir, { recursive: true });
execFileSync(makeSongs, ['dense', '16', '60', path.join(webDir, 'dense16.vyx')]);
const dense = fs.readFileSync(path.join(webDir, 'dense16.vyx')).toString('base64');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function serve(dir) {
    const child = spawn('python3', [path.join(root, 'scripts/serve-web.py'), dir, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    return new Promise((resolve) => child.stdout.on('data', (d) => {
        const match = /http:\/\/127\.0\.0\.1:\d+\//.exec(String(d));
        if (match) resolve([child, match[0]]);
    }));
}
const [server, base] = await serve(webDir);
let otherServer = null, otherBase = null;
if (otherBuilt) {
    const otherDir = path.join(work, 'other');
    fs.cpSync(otherBuilt, otherDir, { recursive: true });
    fs.copyFileSync(path.join(webDir, 'dense16.vyx'), path.join(otherDir, 'dense16.vyx'));
    [otherServer, otherBase] = await serve(otherDir);
}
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

function statOf(file) {
    const text = fs.readFileSync(file, 'utf8');
    const close = text.lastIndexOf(')');
    const fields = text.slice(close + 2).split(' ');
    return { name: text.slice(text.indexOf('(') + 1, close), ppid: Number(fields[1]),
             ticks: Number(fields[11]) + Number(fields[12]) };
}

// What a Chromium process is for, from its command line: the browser itself, a
// renderer, the GPU process, or a utility named by its service (audio, network, ...).
// A process forked from the zygote rewrites its command line, spaces between the words.
function kindOf(pid) {
    const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
    const type = args.find((a) => a.startsWith('--type='));
    if (!type) return 'browser';
    const kind = type.slice(7).replace(/-process$/, '');
    if (kind !== 'utility') return kind;
    const service = args.find((a) => a.startsWith('--utility-sub-type='));
    return service ? service.slice(19).split('.')[0] : 'utility';
}

// The CPU ticks of every thread of the browser and every process below it, by
// process and thread id, with the process's kind and the thread's name.
function cpuThreads(rootPid) {
    const parents = new Map();
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(entry)) continue;
        try { parents.set(Number(entry), statOf(`/proc/${entry}/stat`).ppid); } catch { /* gone */ }
    }
    const inTree = new Set([rootPid]);
    for (let grew = true; grew;) {
        grew = false;
        for (const [pid, ppid] of parents) if (!inTree.has(pid) && inTree.has(ppid)) { inTree.add(pid); grew = true; }
    }
    const threads = new Map();
    for (const pid of inTree) {
        try {
            const kind = kindOf(pid);
            for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
                const t = statOf(`/proc/${pid}/task/${tid}/stat`);
                threads.set(`${pid}/${tid}`, { kind, thread: t.name, ticks: t.ticks });
            }
        } catch { /* gone */ }
    }
    return threads;
}

// The shares of one core used between two looks, in all, by process kind and by thread
// name within a kind (a thread that ended between them is not counted).
function usage(before, after, seconds) {
    const ticks = 100;  // USER_HZ on Linux
    const out = { all: 0, kinds: {}, threads: {} };
    for (const [key, t] of after) {
        const share = (t.ticks - (before.get(key)?.ticks ?? 0)) / ticks / seconds;
        const thread = `${t.kind}: ${t.thread}`;
        out.all += share;
        out.kinds[t.kind] = (out.kinds[t.kind] || 0) + share;
        out.threads[thread] = (out.threads[thread] || 0) + share;
    }
    return out;
}

const percent = (share) => `${(share * 100).toFixed(1)} %`;

// What a page's activity costs: rounds of a window at rest and a window active, in
// turns, each round giving the active window less the rest window beside it; the
// figures are medians over the rounds, in all and by process kind and thread. Several
// subjects ({ what, page, begin, end, expected, starved }) take their windows in turn
// within each round, so that they are compared under the same load. starved(), when
// given, reads the frames the sound went without since begin().
async function cost(pid, subjects) {
    const rounds = Number(process.env.VYX_MEASURE_ROUNDS || 7);
    const span = Number(process.env.VYX_MEASURE_SECONDS || 10);
    const windowOf = async (page) => {
        const before = cpuThreads(pid);
        const start = performance.now();
        await page.waitForTimeout(span * 1000);
        const seconds = (performance.now() - start) / 1000;
        return usage(before, cpuThreads(pid), seconds);
    };
    // Each once begun and ended before the rounds, so that loading and first starts
    // are not counted.
    for (const s of subjects) {
        await s.page.waitForTimeout(3000);
        await s.begin();
        await s.page.waitForTimeout(3000);
        await s.end();
        await s.page.waitForTimeout(2000);
        Object.assign(s, { rest: [], active: [], gaps: [] });
    }
    for (let round = 0; round < rounds; ++round) {
        for (const s of subjects) {
            s.rest.push(await windowOf(s.page));
            await s.begin();
            await s.page.waitForTimeout(1000);
            s.active.push(await windowOf(s.page));
            if (s.starved) s.gaps.push(await s.starved());
            await s.end();
            await s.page.waitForTimeout(1000);
        }
    }
    for (const { what, expected, starved, rest, active, gaps } of subjects) {
        const differences = rest.map((r, i) => active[i].all - r.all);
        const names = (key) => [...new Set([...rest, ...active].flatMap((u) => Object.keys(u[key])))];
        const extra = (key, name) => median(rest.map((r, i) => (active[i][key][name] || 0) - (r[key][name] || 0)));
        console.log(`${what}: costs ${percent(median(differences))} of one core` +
                    (expected === undefined ? '' : ` (known answer ${percent(expected)})`) +
                    `, rounds ${differences.map((d) => (d * 100).toFixed(1)).join(', ')}; ` +
                    `all of Chromium ${percent(median(active.map((u) => u.all)))} active, ` +
                    `${percent(median(rest.map((u) => u.all)))} at rest`);
        const kinds = names('kinds').map((k) => [k, extra('kinds', k)]).sort((x, y) => y[1] - x[1]);
        console.log(`    by process: ${kinds.map(([k, v]) => `${k} ${percent(v)}`).join(', ')}`);
        const threads = names('threads').map((t) => [t, extra('threads', t)]).filter(([, v]) => Math.abs(v) >= 0.001)
            .sort((x, y) => y[1] - x[1]).slice(0, 8);
        console.log(`    by thread: ${threads.map(([t, v]) => `${t} ${percent(v)}`).join(', ')}`);
        if (starved) console.log(`    frames the worklet had no sound for, each round: ${gaps.join(', ')}`);
    }
}

// What the page costs, playing the dense song and stopped: in each round, for each
// build in turn, a window with no page open, one with the page loaded and stopped
// (after one start and stop, so that loading and first starts are not counted) and one
// with it playing; the page is closed after them. The medians of the rounds'
// differences: playing against stopped, stopped against no page, playing against no
// page (what a listener's machine pays for the page in all).
async function playingCost(pid, builds) {
    const rounds = Number(process.env.VYX_MEASURE_ROUNDS || 7);
    const span = Number(process.env.VYX_MEASURE_SECONDS || 10);
    const windowOf = async () => {
        const before = cpuThreads(pid);
        const start = performance.now();
        await new Promise((resolve) => setTimeout(resolve, span * 1000));
        return usage(before, cpuThreads(pid), (performance.now() - start) / 1000);
    };
    const figures = builds.map(() => ({ none: [], stopped: [], playing: [], gaps: [] }));
    for (let round = 0; round < rounds; ++round) {
        for (const [i, [at]] of builds.entries()) {
            const f = figures[i];
            f.none.push(await windowOf());
            const page = await browser.newPage();
            await page.goto(`${at}?song=dense16.vyx`);
            await page.waitForFunction(() => !document.getElementById('start').disabled);
            await page.click('#start');
            await page.waitForTimeout(2000);
            await page.keyboard.press('Escape');
            await page.waitForTimeout(2000);
            f.stopped.push(await windowOf());
            await page.click('#start');
            await page.waitForTimeout(1000);
            f.playing.push(await windowOf());
            f.gaps.push(await page.evaluate(() => (window.vyxClock ? window.vyxClock().starved : 'not told')));
            await page.close();
        }
    }
    for (const [i, [, whose]] of builds.entries()) {
        const { none, stopped, playing, gaps } = figures[i];
        const against = (a, b) => median(a.map((u, r) => u.all - b[r].all));
        const spread = (a, b) => a.map((u, r) => ((u.all - b[r].all) * 100).toFixed(1)).join(', ');
        console.log(`the page${whose} playing the dense song in real time: ${percent(against(playing, none))} of one core ` +
                    `against no page (rounds ${spread(playing, none)}), ${percent(against(playing, stopped))} against it ` +
                    `stopped; stopped, it costs ${percent(against(stopped, none))} (rounds ${spread(stopped, none)})`);
        const names = (key) => [...new Set([...none, ...playing].flatMap((u) => Object.keys(u[key])))];
        const extra = (key, name) => median(none.map((r, n) => (playing[n][key][name] || 0) - (r[key][name] || 0)));
        const kinds = names('kinds').map((k) => [k, extra('kinds', k)]).filter(([, v]) => Math.abs(v) >= 0.001)
            .sort((x, y) => y[1] - x[1]);
        console.log(`    playing, by process: ${kinds.map(([k, v]) => `${k} ${percent(v)}`).join(', ')}`);
        const threads = names('threads').map((t) => [t, extra('threads', t)]).filter(([, v]) => Math.abs(v) >= 0.001)
            .sort((x, y) => y[1] - x[1]).slice(0, 8);
        console.log(`    playing, by thread: ${threads.map(([t, v]) => `${t} ${percent(v)}`).join(', ')}`);
        console.log(`    frames the worklet had no sound for, each round: ${gaps.join(', ')}`);
    }
}

// Pages for the yardsticks, whose cost is known or is the browser's own: begin() and
// end() start and stop what they do.
const Yardsticks = {
    // Nothing at all: the measure's own noise.
    nothing: `<script>window.begin = () => {}; window.end = () => {};</script>`,
    // A worker that spins a fixed share of each 50 ms, on a clock of its own so its
    // timer's lateness does not change the share.
    spinning: `<script>
        const code = 'let share = 0, due = 0;' +
            'const tick = () => { if (!share) return; const spinUntil = due + 50 * share;' +
            ' while (performance.now() < spinUntil) {} due += 50;' +
            ' if (due < performance.now()) due = performance.now();' +
            ' setTimeout(tick, due - performance.now()); };' +
            'onmessage = (e) => { share = e.data; due = performance.now(); if (share) tick(); };';
        const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
        window.begin = (share) => worker.postMessage(share);
        window.end = () => worker.postMessage(0);
    </script>`,
    // The browser's price for what a playing page needs at least: a worklet playing
    // silence at the card's rate (with the page's latency hint) and a canvas of the
    // screen's size redrawn 29 times a second (a block's time apart), or one of them.
    bare: `<canvas id="c" width="640" height="400"></canvas><script>
        const worklet = 'registerProcessor("silence", class extends AudioWorkletProcessor {' +
            ' process(i, outputs) { outputs[0][0].fill(0); return true; } });';
        let context = null, timer = 0;
        window.begin = async ({ sound, picture, hint }) => {
            if (sound && !context) {
                context = new AudioContext({ sampleRate: 43478, latencyHint: hint });
                await context.audioWorklet.addModule(URL.createObjectURL(new Blob([worklet], { type: 'text/javascript' })));
                new AudioWorkletNode(context, 'silence').connect(context.destination);
            }
            if (sound) await context.resume();
            if (!picture) return;
            const g = document.getElementById('c').getContext('2d');
            const image = g.createImageData(640, 400);
            let n = 0;
            timer = setInterval(() => { image.data.fill(n++ & 255); g.putImageData(image, 0, 0); }, 1000 / 29);
        };
        window.end = () => { clearInterval(timer); return context && context.suspend(); };
    </script>`,
};

// Which figures to take (VYX_MEASURE: a comma-separated choice, all by default).
const parts = (process.env.VYX_MEASURE || 'speed,first,yardsticks,cost').split(',');

try {
    // Speed: the whole 60 s song, seven times.
    let page = await browser.newPage();
    await page.goto(`${base}?test=1`);
    await page.waitForFunction(() => window.vyxTest && vyxTest.ready);
    for (const [what, args] of !parts.includes('speed') ? [] : [['as a WAV render (no screen)', ['--loops=1', '--video=none']],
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
    const firsts = [], loaded = [];
    for (let i = 0; i < (parts.includes('first') ? 5 : 0); ++i) {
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
    if (firsts.length) console.log(`click to the first bytes in the worklet: ${median(firsts).toFixed(0)} ms (median of 5: ${firsts.map((f) => f.toFixed(0)).join(', ')})`);
    if (firsts.length) console.log(`loaded before the first sound, as sent: ${(median(loaded) / 1024).toFixed(1)} KB`);

    // What playing costs, with the measure first tried on cases whose answer is known.
    await page.close();
    const pid = browserPid();
    const SpinShare = 0.1;
    const hint = process.env.VYX_MEASURE_HINT || 'interactive';  // the page's
    const bare = 'a bare page: silence through a worklet';
    const cases = [['nothing', 'a page doing nothing', 0, {}],
                   ['spinning', `a worker spinning ${percent(SpinShare)} of each 50 ms`, SpinShare, SpinShare],
                   ['bare', `${bare} (latency hint '${hint}')`, undefined, { sound: true, hint }],
                   ['bare', 'a bare page: a canvas redrawn 29 times a second', undefined, { picture: true }],
                   ['bare', `${bare} and a canvas redrawn 29 times a second`, undefined, { sound: true, picture: true, hint }]];
    for (const [name, what, expected, options] of parts.includes('yardsticks') ? cases : []) {
        page = await browser.newPage();
        await page.goto(`${base}?test=1`);
        await page.setContent(Yardsticks[name]);
        await cost(pid, [{ what, page, expected, begin: () => page.evaluate((o) => window.begin(o), options),
                           end: () => page.evaluate(() => window.end()) }]);
        await page.close();
    }
    if (parts.includes('cost')) await playingCost(pid, [[base, ''], ...(otherBase ? [[otherBase, ' (the other build)']] : [])]);
} finally {
    await browser.close();
    server.kill();
    if (otherServer) otherServer.kill();
    fs.rmSync(work, { recursive: true, force: true });
}
