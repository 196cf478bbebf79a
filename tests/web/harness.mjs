// What the browser tests and the benchmark share: Debian's chromium in a fresh profile, a local
// server for the installable page that logs every request, the native command-line tool, and
// the page driven through its own controls.
import { execFile } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, '..', '..');
export const webBuild = process.env.TAVRELIN_WEB_BUILD || join(root, 'build', 'web', 'web');
export const cli = process.env.TAVRELIN_CLI || join(root, 'build', 'release', 'cli', 'tavrelin-cli');
export const pageFile = join(webBuild, 'tavrelin.html');
export const pageUrl = pathToFileURL(pageFile).href;

const run = promisify(execFile);

export function scratch(t) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrelin-web-'));
  t?.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

export const CHROMIUM_FLAGS = ['--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// A browser of its own for each test: a fresh profile, no network of its own (no component
// updates, no sync, no QUIC), ended with the test.
export async function launch(t, options = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'tavrelin-profile-'));
  // The answer a user gives once when a site's batch makes many downloads: allow them. (Not for
  // pages opened from disk, which content settings do not cover.)
  mkdirSync(join(profile, 'Default'));
  writeFileSync(join(profile, 'Default', 'Preferences'), JSON.stringify(
    { profile: { default_content_setting_values: { automatic_downloads: 1 } } }));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.TAVRELIN_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // The sandbox cannot start as root; anyone else keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    args: CHROMIUM_FLAGS,
    acceptDownloads: true,
    ...options,
  });
  // The profile goes once the browser has ended (its last helper processes may still be
  // leaving it for a moment).
  const close = context.close.bind(context);
  context.close = async () => {
    await close();
    for (let i = 0; ; ++i) {
      try {
        rmSync(profile, { recursive: true, force: true });
        return;
      } catch (e) {
        if (i >= 50) throw e;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  };
  t?.after(() => context.close());
  return context;
}

// The installable page, served on a free port; `requests` lists every path asked for.
export async function serve(t) {
  const dir = join(webBuild, 'app');
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    const path = new URL(req.url, 'http://x').pathname;
    const file = join(dir, path.endsWith('/') ? `${path}index.html` : path);
    const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript',
                    '.webmanifest': 'application/manifest+json', '.svg': 'image/svg+xml' };
    try {
      if (!file.startsWith(dir) || !statSync(file).isFile()) throw new Error('no file');
      res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream',
                           'Cache-Control': 'no-cache' });
      res.end(readFileSync(file));
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const close = () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); });
  t?.after(close);
  return { url: `http://127.0.0.1:${server.address().port}/`, requests, close };
}

export async function openPage(context, url = pageUrl) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.errors = errors;
  await page.goto(url);
  await page.waitForSelector('html[data-ready="1"]');
  return page;
}

// Opens the installable page and waits until its service worker controls it.
export async function openApp(context, url) {
  const page = await openPage(context, url);
  await page.waitForFunction(() => navigator.serviceWorker?.controller != null, null, { timeout: 30000 });
  return page;
}

export function randomFile(dir, name, size) {
  const path = join(dir, name);
  writeFileSync(path, size > 0 ? randomBytes(size) : Buffer.alloc(0));
  return path;
}

export const sha256 = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');

export async function cliRun(args, passphrase, cwd) {
  const key = join(cwd, '.key');
  writeFileSync(key, `${passphrase}\n`);
  try {
    return await run(cli, ['-q', `--passphrase-file=${key}`, ...args], { cwd, maxBuffer: 1 << 20 });
  } finally {
    rmSync(key, { force: true });
  }
}

// One press of Action over `files` with `passphrase`, through the page's controls. Resolves
// when the run has ended, with the downloads it made (saved into `outDir`) and the summary shown.
export async function act(page, files, passphrase, outDir,
                          { answer = true, onStart, onDownload: seen, downloadsExpected = true } = {}) {
  const runs = Number(await page.evaluate(() => document.documentElement.dataset.runs || 0));
  const downloads = [];
  const saved = [];
  const onDownload = (d) => {
    downloads.push(d);
    seen?.(d);
    saved.push((async () => {
      const failure = await d.failure();
      if (failure) return { name: d.suggestedFilename(), failure };
      const path = join(outDir, d.suggestedFilename());
      await d.saveAs(path);
      return { name: d.suggestedFilename(), path };
    })());
  };
  page.on('download', onDownload);
  if (await page.locator('#clear').isEnabled()) await page.locator('#clear').click();
  await page.setInputFiles('input[type=file]', files);
  await page.getByLabel('Passphrase:').fill(passphrase);
  await page.getByRole('button', { name: 'Action' }).click();
  let question = null;
  // The question comes before the run; the progress section shows while it goes on.
  await page.waitForFunction((n) => document.getElementById('question').open ||
      !document.getElementById('progress').hidden ||
      Number(document.documentElement.dataset.runs || 0) > n, runs, { timeout: 0 });
  const asked = await page.evaluate(() => document.getElementById('question').open);
  if (asked) {
    question = await page.locator('#question-text').textContent();
    await page.getByRole('button', { name: answer ? 'Ja' : 'Nein' }).click();
    if (answer) await page.waitForFunction((n) => !document.getElementById('progress').hidden ||
        Number(document.documentElement.dataset.runs || 0) > n, runs, { timeout: 0 });
    if (!answer) {
      page.off('download', onDownload);
      return { question, downloads: [], summary: null, outcomes: null };
    }
  }
  if (onStart) await onStart();
  await page.waitForFunction((n) => Number(document.documentElement.dataset.runs || 0) > n, runs,
                             { timeout: 0 });
  const summary = await page.evaluate(() => {
    const d = document.getElementById('summary');
    if (!d.open) return null;
    const s = { title: document.getElementById('summary-title').textContent,
                text: document.getElementById('summary-text').textContent };
    d.close();
    return s;
  });
  const outcomes = await page.evaluate(() => window.tavrelinLastOutcomes);
  // The downloads of the run's outputs are announced a little later than its end.
  const expected = downloadsExpected ? outcomes.filter((o) => o.status === 'Written').length : 0;
  for (let i = 0; i < 200 && downloads.length < expected; ++i) await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => setTimeout(r, 100));
  page.off('download', onDownload);
  return { question, summary, outcomes, downloads: await Promise.all(saved) };
}

export function ls(dir) { return readdirSync(dir).sort(); }

// The resident memory of every process under this one: the browsers it started.
export function browserMemory() {
  const procs = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      procs.set(Number(pid), { ppid: Number(fields[1]), rss: Number(fields[21]) * 4096 });
    } catch { /* ended meanwhile */ }
  }
  const ours = (pid) => {
    for (let p = procs.get(pid)?.ppid, n = 0; p && n < 32; p = procs.get(p)?.ppid, ++n) {
      if (p === process.pid) return true;
    }
    return false;
  };
  let total = 0;
  for (const [pid, info] of procs) if (ours(pid)) total += info.rss;
  return total;
}
