// The page in a real browser (Debian's chromium, headless): the module against the format's
// vectors, files both ways with the native tool through every way out of the page, the dialog's
// rules and texts, cancel, stamps across tabs, offline use, no request after load, and an
// accessibility check.
import assert from 'node:assert/strict';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import * as h from './harness.mjs';

const PASS = 'correct horse';
// Sizes around the header and the chunk (1 MiB), past the Blob bound of the streamed page, and
// past the size from which the keystream is drawn by helper workers.
const SIZES = [0, 1, 35, 36, 37, 4095, (1 << 20) - 36, (1 << 20) + 1, (3 << 20) + 17, (5 << 20) + 7];

function records(file) {
  const text = readFileSync(join(h.root, 'tests', 'vectors', file), 'utf8');
  const out = [];
  for (const block of text.split(/\n\s*\n/)) {
    const r = {};
    for (const line of block.split('\n')) {
      if (line.startsWith('#')) continue;
      const m = line.match(/^([a-z0-9-]+):(?: (.*))?$/);
      if (m) r[m[1]] = m[2] ?? '';
    }
    if (r.name) out.push(r);
  }
  return out;
}

test('the module in the browser matches the format vectors, whole and in chunks', async (t) => {
  const context = await h.launch(t);
  const page = await h.openPage(context);
  const containers = records('containers.txt');
  const decodes = records('decode.txt');
  assert.ok(containers.length > 50 && decodes.length > 10);
  const failures = await page.evaluate(async ({ containers, decodes }) => {
    const m = await TavrelinModule({ wasmBinary: wasmBytes() });
    const hex = (s) => Uint8Array.from(s.match(/../g) || [], (b) => parseInt(b, 16));
    const toHex = (a) => Array.from(a, (b) => b.toString(16).padStart(2, '0')).join('');
    const units = (r) => (r['passphrase-utf16'] !== undefined
      ? (r['passphrase-utf16'] ? r['passphrase-utf16'].split(' ').map((u) => parseInt(u, 16)) : [])
      : Array.from(r.passphrase, (_, i) => r.passphrase.charCodeAt(i)));
    const pass = (r) => {
      const u = units(r);
      const p = m._malloc(u.length * 2 + 2);
      new Uint16Array(m.HEAPU8.buffer, p, u.length).set(u);
      return [p, u.length];
    };
    // Transforms bytes in pieces of the given sizes, one keystream across them.
    const transform = (bytes, cuts) => {
      const buf = m._malloc(Math.max(1, bytes.length));
      m.HEAPU8.set(bytes, buf);
      let at = 0;
      for (let i = 0; at < bytes.length; ++i) {
        const n = Math.min(cuts[i % cuts.length], bytes.length - at);
        m._tv_transform(buf + at, n);
        at += n;
      }
      const out = m.HEAPU8.slice(buf, buf + bytes.length);
      m._free(buf);
      return out;
    };
    const failures = [];
    const cutSets = [[1 << 30], [1], [7, 1, 64, 3], [63, 65, 8]];
    for (const r of containers) {
      const plain = hex(r.plain);
      for (const cuts of cutSets) {
        const [p, n] = pass(r);
        const stamp = m._tv_begin_encrypt(p, n, Number(r.stamp));
        const header = m.HEAPU8.slice(m._tv_header(), m._tv_header() + 36);
        const body = transform(plain, cuts);
        m._tv_end();
        const got = toHex(header) + toHex(body);
        if (got !== r.container) failures.push(`encrypt ${r.name} cuts ${cuts}`);
        if (stamp !== Number(r['written-stamp'] ?? r.stamp)) failures.push(`stamp ${r.name}`);
        // And back.
        const c = hex(r.container);
        const h = m._malloc(36);
        m.HEAPU8.set(c.subarray(0, 36), h);
        const verdict = m._tv_begin_decrypt(p, n, h, 36);
        m._free(h);
        const back = verdict === 0 ? toHex(transform(c.subarray(36), cuts)) : null;
        m._tv_end();
        m._free(p);
        if (back !== r.plain) failures.push(`decrypt ${r.name} cuts ${cuts}`);
      }
    }
    const outcomes = ['accepted', 'wrong-passphrase', 'no-container', 'undecodable'];
    for (const r of decodes) {
      const c = hex(r.container);
      const [p, n] = pass(r);
      const h = m._malloc(37);
      m.HEAPU8.set(c.subarray(0, 36), h);
      const verdict = m._tv_begin_decrypt(p, n, h, Math.min(36, c.length));
      m._free(h);
      if (outcomes[verdict] !== r.outcome) failures.push(`outcome ${r.name}: ${outcomes[verdict]}`);
      if (verdict === 0 && toHex(transform(c.subarray(36), [5, 11])) !== r.plain) {
        failures.push(`decoded ${r.name}`);
      }
      m._tv_end();
      m._free(p);
    }
    return failures;
  }, { containers, decodes });
  assert.deepEqual(failures, []);
});

// Encrypts every size in the page, decrypts it with the native tool, and the other way round.
// prepare(page) readies each tab the round trips use (the first and a later one).
async function roundTrips(t, page, dir, prepare = async () => {}) {
  await prepare(page);
  const plain = SIZES.map((n, i) => h.randomFile(dir, `p${i}-${n}.bin`, n));
  const enc = await h.act(page, plain, PASS, join(dir, '.'));
  assert.equal(enc.summary, null);
  assert.deepEqual(enc.downloads.map((d) => d.name).sort(), plain.map((p) => `${p.split('/').pop()}.cypher`).sort());
  for (const d of enc.downloads) assert.ok(d.path, `${d.name}: ${d.failure}`);
  for (const [i, p] of plain.entries()) {
    const name = p.split('/').pop();
    assert.equal(statSync(`${p}.cypher`).size, SIZES[i] + 36);
    await h.cliRun([`${name}.cypher`, '-o', `${name}.native`], PASS, dir);
    assert.equal(h.sha256(`${p}.native`), h.sha256(p), name);
  }
  // The native tool's containers, decrypted in the page; the suffix in any letter case.
  const sub = h.scratch(t);
  const made = [];
  for (const [i, p] of plain.entries()) {
    const name = p.split('/').pop();
    const target = join(sub, `${name}${i % 2 ? '.CYPHER' : '.cypher'}`);
    await h.cliRun(['-e', p, '-o', target], PASS, dir);
    made.push(target);
  }
  // Chromium lets a tab's second batch of downloads from a page opened from disk through only
  // once the user allows it, which headless cannot: a new tab starts afresh.
  const second = await h.openPage(page.context(), page.url());
  await prepare(second);
  const dec = await h.act(second, made, PASS, sub);
  assert.equal(dec.summary, null);
  assert.equal(dec.downloads.length, made.length);
  for (const p of plain) {
    assert.equal(h.sha256(join(sub, p.split('/').pop())), h.sha256(p));
  }
}

test('files go both ways with the native tool: the page opened from disk (Blob downloads)', async (t) => {
  const context = await h.launch(t);
  const page = await h.openPage(context);
  await roundTrips(t, page, h.scratch(t));
  assert.deepEqual(page.errors, []);
});

test('files go both ways with the native tool: the installed page (staged downloads)', async (t) => {
  const context = await h.launch(t);
  const server = await h.serve(t);
  const page = await h.openApp(context, server.url);
  // Staged where there is no stream (no service worker yet); here asked for.
  await roundTrips(t, page, h.scratch(t), (p) => p.evaluate(() => { state.stage = true; }));
  assert.deepEqual(page.errors, []);
});

test('files go both ways with the native tool: the installed page (streamed downloads)', async (t) => {
  const context = await h.launch(t);
  const server = await h.serve(t);
  const page = await h.openApp(context, server.url);
  await roundTrips(t, page, h.scratch(t));
  assert.deepEqual(page.errors, []);
});

// A garbage collection while the worker waits on its file's read, on the helpers' blocks or on the
// way out must not lose what it waits for: a lost read leaves the run stalled for good, the
// browser idle. Collections here come every few milliseconds in every worker, for a file past
// the helpers' size, both ways, through every way out.
test('garbage collections while the worker waits leave no run stalled, whichever way out', { timeout: 240000 }, async (t) => {
  const context = await h.launch(t, { args: [...h.CHROMIUM_FLAGS, '--js-flags=--expose-gc'] });
  const server = await h.serve(t);
  const dir = h.scratch(t);
  const plain = h.randomFile(dir, 'sammelt.bin', (12 << 20) + 5);
  const ways = [
    { name: 'streamed', open: () => h.openApp(context, server.url) },
    { name: 'staged', open: async () => {
      const page = await h.openApp(context, server.url);
      await page.evaluate(() => { state.stage = true; });
      return page;
    } },
    { name: 'Blob', open: () => h.openPage(context) },
    { name: 'folder', open: async () => {
      const page = await h.openApp(context, server.url);
      await page.evaluate(async () => { state.folder = await navigator.storage.getDirectory(); });
      return page;
    } },
  ];
  for (const way of ways) {
    const page = await way.open();
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
    // The worker and its four helpers (a device of four cores or more).
    for (let i = 0; i < 50 && page.workers().length < 5; ++i) await new Promise((r) => setTimeout(r, 100));
    assert.equal(page.workers().length, 5, way.name);
    for (const w of page.workers()) await w.evaluate(() => { setInterval(() => gc(), 2); });
    const out = h.scratch(t);
    const folder = way.name === 'folder';
    const enc = await h.act(page, [plain], PASS, out, { downloadsExpected: !folder });
    assert.equal(enc.outcomes[0].status, 'Written', way.name);
    const cypher = join(out, 'sammelt.bin.cypher');
    if (folder) {
      const base64 = await page.evaluate(async () => {
        const f = await (await state.folder.getFileHandle('sammelt.bin.cypher')).getFile();
        const url = await new Promise((resolve) => {
          const r = new FileReader();
          r.onload = () => resolve(r.result);
          r.readAsDataURL(f);
        });
        await state.folder.removeEntry('sammelt.bin.cypher');
        return url.slice(url.indexOf(',') + 1);
      });
      writeFileSync(cypher, Buffer.from(base64, 'base64'));
    }
    await h.cliRun([cypher, '-o', join(out, 'back.bin')], PASS, out);
    assert.equal(h.sha256(join(out, 'back.bin')), h.sha256(plain), way.name);
    // And back: the native tool's container decrypted in the page.
    const native = join(out, 'nativ.bin.cypher');
    await h.cliRun(['-e', plain, '-o', native], PASS, out);
    const dec = await h.act(page, [native], PASS, out, { downloadsExpected: !folder });
    assert.equal(dec.outcomes[0].status, 'Written', way.name);
    const digest = folder
      ? await page.evaluate(async () => {
        const f = await (await state.folder.getFileHandle('nativ.bin')).getFile();
        const d = await crypto.subtle.digest('SHA-256', await f.arrayBuffer());
        await state.folder.removeEntry('nativ.bin');
        return Array.from(new Uint8Array(d), (b) => b.toString(16).padStart(2, '0')).join('');
      })
      : h.sha256(join(out, 'nativ.bin'));
    assert.equal(digest, h.sha256(plain), way.name);
    await page.close();
  }
});

// The names in the private file system's folder of staged results.
const stagedNames = (page) => page.evaluate(async () => {
  const out = [];
  try {
    const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('outgoing');
    for await (const name of dir.keys()) out.push(name);
  } catch { /* none yet */ }
  return out;
});

// Whether the staged folder is empty within `ms`. (Playwright's waitForFunction takes the
// promise an async predicate returns for true: a wait of its own.)
async function stagedGone(page, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
    if ((await stagedNames(page)).length === 0) return true;
  }
  return false;
}

// A page that has tidied up after closed tabs at its start (main.js, removeLeftovers).
async function openTidied(context, url) {
  const page = await h.openApp(context, url);
  await page.waitForSelector('html[data-tidied="1"]', { state: 'attached' });
  return page;
}

test('a staged result: cancelled, it leaves nothing; done, its staged file goes once its tab has closed', async (t) => {
  const context = await h.launch(t);
  const server = await h.serve(t);
  const page = await h.openApp(context, server.url);
  await page.evaluate(() => { state.stage = true; });
  const dir = h.scratch(t);
  const big = h.randomFile(dir, 'big.bin', 512 << 20);
  const c = await h.act(page, [big], PASS, dir, {
    onStart: async () => {
      await page.waitForFunction(() => document.getElementById('file-progress').value > 0, null, { timeout: 0 });
      await page.getByRole('button', { name: 'Abbrechen' }).click({ timeout: 5000 });
    },
  });
  assert.deepEqual(c.outcomes.map((o) => o.status), ['Cancelled']);
  assert.equal(c.downloads.length, 0);
  assert.deepEqual(await stagedNames(page), []);
  const file = h.randomFile(dir, 'mid.bin', (5 << 20) + 3);
  const r = await h.act(page, [file], PASS, dir);
  assert.equal(r.summary, null);
  assert.ok(r.downloads[0].path, String(r.downloads[0].failure));
  await h.cliRun(['mid.bin.cypher', '-o', 'mid.back'], PASS, dir);
  assert.equal(h.sha256(join(dir, 'mid.back')), h.sha256(file));
  // Until its tab closes (or a minute has passed), the staged file stays for the download,
  // whatever another tab's start tidies.
  assert.equal((await stagedNames(page)).length, 1);
  const beside = await openTidied(context, server.url);
  assert.equal((await stagedNames(beside)).length, 1);
  await beside.close();
  await page.close();
  const later = await openTidied(context, server.url);
  assert.deepEqual(await stagedNames(later), []);
});

// Decrypted plain text staged for its download goes within moments, its download whole; what a
// crashed tab staged goes when the page next starts.
test('staged plain text: removed moments after its download began, and after a crash at the next start', async (t) => {
  const context = await h.launch(t);
  const server = await h.serve(t);
  const dir = h.scratch(t);
  const plain = h.randomFile(dir, 'klar.bin', 64 << 20);
  await h.cliRun(['-e', plain, '-o', join(dir, 'klar.bin.cypher')], PASS, dir);
  const page = await h.openApp(context, server.url);
  await page.evaluate(() => { state.stage = true; });
  const out = h.scratch(t);
  const r = await h.act(page, [join(dir, 'klar.bin.cypher')], PASS, out);
  const ended = Date.now();
  assert.equal(r.summary, null);
  assert.equal(h.sha256(join(out, 'klar.bin')), h.sha256(plain));
  assert.ok(await stagedGone(page, 15000));
  assert.ok(Date.now() - ended < 15000);
  // A tab that crashes while it stages, and one that crashes after, with the file still there.
  const big = h.randomFile(dir, 'gross.bin', 256 << 20);
  await h.cliRun(['-e', big, '-o', join(dir, 'gross.bin.cypher')], PASS, dir);
  for (const when of ['while', 'after']) {
    const tab = await h.openApp(context, server.url);
    await tab.evaluate(() => { state.stage = true; });
    const file = when === 'while' ? join(dir, 'gross.bin.cypher') : join(dir, 'klar.bin.cypher');
    await tab.setInputFiles('input[type=file]', [file]);
    await tab.getByLabel('Passphrase:').fill(PASS);
    await tab.getByRole('button', { name: 'Action' }).click();
    if (when === 'while') {
      await tab.waitForFunction(() => document.getElementById('file-progress').value > 0, null, { timeout: 0 });
    } else {
      await tab.waitForFunction(() => document.documentElement.dataset.runs === '1', null, { timeout: 0 });
    }
    assert.ok((await stagedNames(tab)).length >= 1, when);
    const cdp = await context.newCDPSession(tab);
    const crashed = new Promise((r) => tab.once('crash', r));
    cdp.send('Page.crash').catch(() => {});  // answered by no one: the renderer is gone
    await crashed;
    const next = await openTidied(context, server.url);
    assert.deepEqual(await stagedNames(next), [], when);
    await next.close();
  }
});

test('a chosen folder takes the results, and a cancel there leaves nothing', async (t) => {
  const context = await h.launch(t);
  const server = await h.serve(t);
  const page = await h.openApp(context, server.url);
  const dir = h.scratch(t);
  // The File System Access API's folder, as a picker would give it; headless has no picker.
  await page.evaluate(async () => { state.folder = await navigator.storage.getDirectory(); });
  const files = [h.randomFile(dir, 'a.txt', 5000), h.randomFile(dir, 'b.txt', (2 << 20) + 3)];
  const r = await h.act(page, files, PASS, dir, { downloadsExpected: false });
  assert.equal(r.summary, null);
  assert.equal(r.downloads.length, 0);
  const back = await page.evaluate(async () => {
    const out = {};
    for await (const [name, handle] of state.folder.entries()) {
      const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
      out[name] = Array.from(bytes.subarray(0, 64));
      out[`${name}.size`] = bytes.length;
    }
    return out;
  });
  assert.equal(back['a.txt.cypher.size'], 5036);
  assert.equal(back['b.txt.cypher.size'], (2 << 20) + 3 + 36);
  // A large file, cancelled while it is written: no output, not even an empty one.
  const big = h.randomFile(dir, 'big.bin', 512 << 20);
  const c = await h.act(page, [big], PASS, dir, {
    onStart: async () => {
      await page.waitForFunction(() => document.getElementById('file-progress').value > 0, null, { timeout: 0 });
      await page.getByRole('button', { name: 'Abbrechen' }).click({ timeout: 5000 });
    },
  });
  assert.equal(c.outcomes[0].status, 'Cancelled');
  assert.match(c.summary.text, /big\.bin/);
  assert.equal(c.summary.title, 'Abgebrochen');
  const names = await page.evaluate(async () => {
    const out = [];
    for await (const name of state.folder.keys()) out.push(name);
    return out.sort();
  });
  assert.deepEqual(names, ['a.txt.cypher', 'b.txt.cypher']);
  await page.evaluate(async () => {
    for await (const name of state.folder.keys()) await state.folder.removeEntry(name);
  });
});

// The page's worker (not one of its helpers), as the browser's DevTools see it.
async function mainWorker(page) {
  for (let i = 0; i < 100; ++i) {
    for (const w of page.workers()) if (await w.evaluate(() => self.name) === 'tavrelin') return w;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('no worker');
}

// The installed page with the origin's private folder as the chosen one (headless has no
// picker), and a folder for the test's files.
async function intoFolder(t) {
  const context = await h.launch(t);
  const server = await h.serve(t);
  const page = await h.openApp(context, server.url);
  await page.evaluate(async () => { state.folder = await navigator.storage.getDirectory(); });
  return { context, server, page, dir: h.scratch(t) };
}

// Starts a run over `file` and returns once its first bytes are done.
async function startRun(page, file) {
  await page.setInputFiles('input[type=file]', [file]);
  await page.getByLabel('Passphrase:').fill(PASS);
  await page.getByRole('button', { name: 'Action' }).click();
  await page.waitForFunction(() => document.getElementById('file-progress').value > 0, null, { timeout: 0 });
}

const folderNames = (page) => page.evaluate(async () => {
  const out = [];
  for await (const name of (await navigator.storage.getDirectory()).keys()) out.push(name);
  return out.sort();
});

test('a tab closed while a file goes into a chosen folder leaves nothing under its name, and the next run there removes its part file', async (t) => {
  const { context, server, page, dir } = await intoFolder(t);
  await startRun(page, h.randomFile(dir, 'groß.bin', 512 << 20));
  await page.close();
  const other = await h.openApp(context, server.url);
  const names = await folderNames(other);
  assert.ok(!names.includes('groß.bin.cypher'), names.join(', '));
  const parts = names.filter((n) => n.endsWith('.part'));
  assert.equal(parts.length, 1, names.join(', '));
  // Files of the user's that look the same are not the page's: they stay.
  const own = ['groß.bin.cypher.0b6f4a4e-3c1d-4e8e-9a57-1d2f3e4a5b6c.part', 'notiz.part'];
  await other.evaluate(async (own) => {
    const root = await navigator.storage.getDirectory();
    for (const name of own) {
      const w = await (await root.getFileHandle(name, { create: true })).createWritable();
      await w.write('mine');
      await w.close();
    }
  }, own);
  // A run in another folder leaves it be; the next run in the folder removes it.
  await other.evaluate(async () => {
    state.folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('elsewhere', { create: true });
  });
  const small = h.randomFile(dir, 'klein.txt', 100);
  assert.equal((await h.act(other, [small], PASS, dir, { downloadsExpected: false })).summary, null);
  assert.ok((await folderNames(other)).includes(parts[0]));
  await other.evaluate(async () => { state.folder = await navigator.storage.getDirectory(); });
  assert.equal((await h.act(other, [small], PASS, dir, { downloadsExpected: false })).summary, null);
  const after = await folderNames(other);
  assert.deepEqual(after.filter((n) => n.endsWith('.part')).sort(), own.sort());
  assert.ok(after.includes('klein.txt.cypher'));
});

test('a part file of a tab still open is not removed by another tab\'s run in the folder', async (t) => {
  const { context, server, page, dir } = await intoFolder(t);
  await startRun(page, h.randomFile(dir, 'lang.bin', 512 << 20));
  const other = await h.openApp(context, server.url);
  await other.evaluate(async () => { state.folder = await navigator.storage.getDirectory(); });
  // And one the open tab recorded whose file the browser would let go (its writer closed, not
  // yet moved into place).
  await page.evaluate(async () => {
    const folder = await navigator.storage.getDirectory();
    const handle = await folder.getFileHandle('zwischen.part', { create: true });
    await (await handle.createWritable()).close();
    const { size, lastModified } = await handle.getFile();
    const db = await new Promise((resolve, reject) => {
      const req = indexedDB.open('tavrelin', 2);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    await new Promise((resolve, reject) => {
      const tx = db.transaction('parts', 'readwrite');
      const states = [{ size, lastModified }];
      tx.objectStore('parts').put({ part: 'zwischen.part', folder, tab: TAB, states }, 'zwischen.part');
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    db.close();
  });
  const small = h.randomFile(dir, 'klein.txt', 100);
  assert.equal((await h.act(other, [small], PASS, dir, { downloadsExpected: false })).summary, null);
  assert.ok((await folderNames(other)).includes('zwischen.part'));
  await page.waitForFunction(() => document.documentElement.dataset.runs === '1', null, { timeout: 0 });
  assert.equal(await page.locator('#status').textContent(), 'Fertig.');
  const names = await folderNames(page);
  assert.ok(names.includes('lang.bin.cypher'), names.join(', '));
  assert.deepEqual(names.filter((n) => n.endsWith('.part')), ['zwischen.part']);
  // Once its tab has closed, the next run there removes it.
  await page.close();
  assert.equal((await h.act(other, [small], PASS, dir, { downloadsExpected: false })).summary, null);
  assert.deepEqual((await folderNames(other)).filter((n) => n.endsWith('.part')), []);
});

// The part files the page has recorded, as { name: record }.
const partRecords = (page) => page.evaluate(async () => {
  const db = await new Promise((resolve, reject) => {
    const req = indexedDB.open('tavrelin', 2);
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  const all = await new Promise((resolve, reject) => {
    const req = db.transaction('parts').objectStore('parts').getAll();
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  db.close();
  return Object.fromEntries(all.map((r) => [r.part, r.states]));
});

test('a recorded part name that now holds a file of the user\'s is left alone; a part file written whole by a closed tab is removed', async (t) => {
  const { context, server, page, dir } = await intoFolder(t);
  // A record kept after its part file was moved into place (as a tab closed between the two
  // would leave it): the worker cannot forget it.
  await (await mainWorker(page)).evaluate(() => {
    IDBObjectStore.prototype.delete = () => { throw new DOMException('held', 'UnknownError'); };
  });
  const files = [h.randomFile(dir, 'a.txt', 100), h.randomFile(dir, 'b.txt', 100)];
  assert.equal((await h.act(page, files, PASS, dir, { downloadsExpected: false })).summary, null);
  const kept = Object.keys(await partRecords(page)).sort();
  assert.equal(kept.length, 2, kept.join(', '));
  // The user then makes files of those names: one of another size, one of the output's size.
  await page.evaluate(async (kept) => {
    const root = await navigator.storage.getDirectory();
    for (const [i, name] of kept.entries()) {
      const w = await (await root.getFileHandle(name, { create: true })).createWritable();
      await w.write(i ? 'x'.repeat(136) : 'mine');
      await w.close();
    }
  }, kept);
  // A tab whose part file is written whole but never moved into place, closed meanwhile.
  const other = await h.openApp(context, server.url);
  await other.evaluate(async () => { state.folder = await navigator.storage.getDirectory(); });
  await (await mainWorker(other)).evaluate(() => {
    FileSystemFileHandle.prototype.move = () => new Promise(() => {});
  });
  await other.setInputFiles('input[type=file]', [h.randomFile(dir, 'c.txt', 3000)]);
  await other.getByLabel('Passphrase:').fill(PASS);
  await other.getByRole('button', { name: 'Action' }).click();
  // Once recorded as written whole, the part file stays so: its move never ends.
  let whole = null;
  for (let i = 0; i < 600 && !(whole?.[1].length === 2); ++i) {
    await new Promise((r) => setTimeout(r, 50));
    whole = Object.entries(await partRecords(other)).find(([n]) => n.startsWith('c.txt'));
  }
  assert.equal(whole?.[1][1].size, 3036, JSON.stringify(whole));
  await page.close();
  await other.close();
  const next = await h.openApp(context, server.url);
  await next.evaluate(async () => { state.folder = await navigator.storage.getDirectory(); });
  const small = h.randomFile(dir, 'klein.txt', 100);
  assert.equal((await h.act(next, [small], PASS, dir, { downloadsExpected: false })).summary, null);
  assert.deepEqual(await folderNames(next), ['a.txt.cypher', 'b.txt.cypher', 'klein.txt.cypher', ...kept].sort());
  assert.deepEqual(await partRecords(next), {});
  const sizes = await next.evaluate(async (kept) => {
    const root = await navigator.storage.getDirectory();
    return Promise.all(kept.map(async (n) => (await (await root.getFileHandle(n)).getFile()).size));
  }, kept);
  assert.deepEqual(sizes, [4, 136]);
});

// The page's words after a run whose downloads it cannot follow to their end.
const HANDED = 'An die Downloads des Browsers übergeben; ob der Browser sie vollständig gespeichert hat, ' +
  'kann die Seite nicht prüfen. Bitte dort nachsehen.';

test('a download the page cannot follow is never claimed as saved: the browser cancels it, the page has said only that it handed it over', async (t) => {
  const context = await h.launch(t);
  const server = await h.serve(t);
  const dir = h.scratch(t);
  const cases = [
    { way: 'Blob, opened from disk', url: null, size: (1 << 20) - 36 },
    { way: 'Blob, installed page', url: server.url, size: (1 << 20) - 36 },
    { way: 'staged', url: server.url, size: (3 << 20) + 5, stage: true },
  ];
  const open = async (c) => {
    const page = c.url ? await h.openApp(context, c.url) : await h.openPage(context);
    if (c.stage) await page.evaluate(() => { state.stage = true; });
    return page;
  };
  for (const c of cases) {
    const file = h.randomFile(dir, 'a.bin', c.size);
    // Cancelled through the DevTools protocol (Browser.cancelDownload), as a user or a full disk
    // would. A small download the browser may finish before the cancel reaches it: then again,
    // in a new tab (a page opened from disk gets one batch of downloads per tab).
    let cancelled = false;
    for (let attempt = 0; attempt < 5 && !cancelled; ++attempt) {
      const page = await open(c);
      const r = await h.act(page, [file], PASS, h.scratch(t), { onDownload: (d) => d.cancel() });
      assert.equal(r.summary, null, c.way);
      cancelled = !!r.downloads[0].failure;
      assert.equal(await page.locator('#status').textContent(), HANDED, c.way);
      await page.close();
    }
    assert.ok(cancelled, `${c.way}: the download was cancelled`);
    // With a failure beside it, the summary says the same of the file that went out.
    const page = await open(c);
    const failing = h.randomFile(dir, 'b.cypher', 10);
    const m = await h.act(page, [file, failing], PASS, h.scratch(t));
    assert.match(m.summary.text, new RegExp(`\n\n${HANDED.replace(/[.?]/g, '\\$&')}\na\.bin$`), c.way);
    await page.close();
  }
  // A streamed download, which the page follows to its end, is done when it says so.
  const page = await h.openApp(context, server.url);
  const r = await h.act(page, [h.randomFile(dir, 'c.bin', (3 << 20) + 5)], PASS, h.scratch(t));
  assert.ok(r.downloads[0].path);
  assert.equal(await page.locator('#status').textContent(), 'Fertig.');
});

test('a mixed list: each file by its suffix, one summary with a reason per file', async (t) => {
  const context = await h.launch(t);
  const page = await h.openPage(context);
  const dir = h.scratch(t);
  const plain = h.randomFile(dir, 'bericht.txt', 1000);
  const other = h.randomFile(dir, 'foto.jpg', 70000);
  await h.cliRun(['-e', other, '-o', join(dir, 'foto.jpg.cypher')], 'ein anderes Wort', dir);
  await h.cliRun(['-e', plain, '-o', join(dir, 'gut.txt.Cypher')], PASS, dir);
  const short = h.randomFile(dir, 'kurz.cypher', 20);
  const out = h.scratch(t);
  const r = await h.act(page, [plain, join(dir, 'foto.jpg.cypher'), short, join(dir, 'gut.txt.Cypher')], PASS, out);
  assert.deepEqual(r.outcomes.map((o) => o.status), ['Written', 'WrongPassphrase', 'NoContainer', 'Written']);
  assert.deepEqual(r.downloads.map((d) => d.name).sort(), ['bericht.txt.cypher', 'gut.txt']);
  assert.equal(h.sha256(join(out, 'gut.txt')), h.sha256(plain));
  assert.equal(r.summary.title, 'Nicht alle Dateien verarbeitet');
  assert.equal(r.summary.text, 'Nicht alle Dateien wurden verarbeitet:\n' +
    'foto.jpg.cypher: Falsche Passphrase oder keine verschlüsselte Datei\n' +
    'kurz.cypher: Keine verschlüsselte Datei (kürzer als 36 Byte)\n\n' +
    `${HANDED}\nbericht.txt\ngut.txt.Cypher`);
});

// The page opened from disk, and a folder for the test's files.
async function fromDisk(t) {
  return { page: await h.openPage(await h.launch(t)), dir: h.scratch(t) };
}

test('Blob downloads past the ten a browser takes end the run, with the way out, none claimed', async (t) => {
  const { page, dir } = await fromDisk(t);
  const names = Array.from({ length: 12 }, (_, i) => `n${String(i).padStart(2, '0')}.txt`);
  const files = names.map((n) => h.randomFile(dir, n, 100));
  const r = await h.act(page, files, PASS, h.scratch(t));
  assert.deepEqual(r.outcomes.map((o) => o.status),
                   [...Array(10).fill('Written'), 'Failed', 'NotProcessed']);
  // Each file reported written is in the downloads, and nothing else is.
  assert.deepEqual(r.downloads.map((d) => d.name).sort(), names.slice(0, 10).map((n) => `${n}.cypher`));
  for (const d of r.downloads) assert.ok(d.path, `${d.name}: ${d.failure}`);
  assert.match(r.summary.text, /n10\.txt/);
  assert.match(r.summary.text, /nur zehn Downloads auf einmal.*Zielordner wählen/s);
});

test('a decrypted result without an extension keeps its name in the downloads', async (t) => {
  const { page, dir } = await fromDisk(t);
  const plain = h.randomFile(dir, 'f0', 3000);
  await h.cliRun(['-e', plain, '-o', join(dir, 'f0.cypher')], PASS, dir);
  const out = h.scratch(t);
  const r = await h.act(page, [join(dir, 'f0.cypher')], PASS, out);
  assert.equal(r.summary, null);
  assert.deepEqual(r.downloads.map((d) => d.name), ['f0']);
  assert.equal(h.sha256(join(out, 'f0')), h.sha256(plain));
});

test('a file named just ".cypher" is refused for want of an output name, as by the dialog', async (t) => {
  const { page, dir } = await fromDisk(t);
  const bare = h.randomFile(dir, '.cypher', 100);
  const plain = h.randomFile(dir, 'b.txt', 100);
  const r = await h.act(page, [bare, plain], PASS, h.scratch(t));
  assert.deepEqual(r.outcomes.map((o) => o.status), ['NoOutputName', 'Written']);
  assert.deepEqual(r.downloads.map((d) => d.name), ['b.txt.cypher']);
  assert.equal(r.summary.text, 'Nicht alle Dateien wurden verarbeitet:\n.cypher: Kein Name für die Zieldatei\n\n' +
    `${HANDED}\nb.txt`);
});

test('in a chosen folder, a second input of the same name is refused, not written over the first', async (t) => {
  const { page, dir: a } = await intoFolder(t);
  const b = h.scratch(t);
  const files = [h.randomFile(a, 'bericht.txt', 1000), h.randomFile(b, 'bericht.txt', 2000)];
  const r = await h.act(page, files, PASS, a, { downloadsExpected: false });
  assert.deepEqual(r.outcomes.map((o) => o.status), ['Written', 'OutputTwice']);
  assert.equal(r.summary.text,
    'Nicht alle Dateien wurden verarbeitet:\nbericht.txt: Dieselbe Zieldatei wie bei einer früheren Datei der Liste');
  const size = await page.evaluate(async () =>
    (await (await state.folder.getFileHandle('bericht.txt.cypher')).getFile()).size);
  assert.equal(size, 1036);
});

test('files dropped on the page join the list and are processed like chosen ones', async (t) => {
  const context = await h.launch(t);
  const page = await h.openPage(context);
  const dir = h.scratch(t);
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File(['dropped text'], 'notiz.txt'));
    data.items.add(new File(['x'.repeat(100)], 'alt.TXT.Cypher'));
    document.getElementById('drop').dispatchEvent(
      new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  assert.deepEqual(await page.locator('#list li').allTextContents(),
                   ['notiz.txt→ notiz.txt.cypher', 'alt.TXT.Cypher→ alt.TXT']);
  await page.getByLabel('Passphrase:').fill(PASS);
  const runs = await page.evaluate(() => document.documentElement.dataset.runs || '0');
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Action' }).click();
  const d = await download;
  await d.saveAs(join(dir, 'notiz.txt.cypher'));
  await page.waitForFunction((n) => (document.documentElement.dataset.runs || '0') !== n, runs);
  // The second is no container of this passphrase: the summary says so.
  assert.match(await page.locator('#summary-text').textContent(),
               /alt\.TXT\.Cypher: Falsche Passphrase oder keine verschlüsselte Datei/);
  await h.cliRun(['notiz.txt.cypher', '-o', 'notiz.txt'], PASS, dir);
  assert.equal(readFileSync(join(dir, 'notiz.txt'), 'utf8'), 'dropped text');
});

test('a weak passphrase is asked about once before encrypting; Nein leaves everything', async (t) => {
  const context = await h.launch(t);
  const page = await h.openPage(context);
  const dir = h.scratch(t);
  const file = h.randomFile(dir, 'a.txt', 100);
  const cases = [
    { pass: 'x'.repeat(55), asked: /Die Passphrase ist 55 Zeichen lang/ },
    { pass: 'Grüße €', asked: null },
    { pass: 'Πασσφρασε', asked: /Keines der 9 Zeichen kennt das Dateiformat/ },
  ];
  for (const c of cases) {
    const no = await h.act(page, [file], c.pass, dir, { answer: false });
    if (!c.asked) {
      assert.equal(no.question, null, c.pass);
      assert.equal(no.downloads.length, 1);
      continue;
    }
    assert.match(no.question, c.asked);
    assert.match(no.question, /Trotzdem verschlüsseln\?$/);
    assert.equal(no.downloads.length, 0);
    const yes = await h.act(page, [file], c.pass, dir, { answer: true });
    assert.equal(yes.downloads.length, 1);
    await h.cliRun(['--allow-weak-passphrase', 'a.txt.cypher', '-o', 'a.back', '-f'], c.pass, dir);
    assert.equal(h.sha256(join(dir, 'a.back')), h.sha256(file));
  }
  // Decrypting with such a passphrase asks nothing.
  const dec = await h.act(page, [join(dir, 'a.txt.cypher')], cases[2].pass, h.scratch(t), { answer: false });
  assert.equal(dec.question, null);
  assert.equal(dec.downloads.length, 1);
});

test('a passphrase pasted or dropped into the box keeps only its first line, as in the dialog', async (t) => {
  const context = await h.launch(t);
  const page = await h.openPage(context);
  const box = page.getByLabel('Passphrase:');
  const cases = [
    { before: '', pasted: 'correct horse\n', kept: 'correct horse' },
    { before: '', pasted: 'correct horse\r\nsecond line', kept: 'correct horse' },
    { before: 'ab', pasted: 'X\rY', kept: 'aXb' },  // the cursor stood between a and b
  ];
  for (const c of cases) {
    for (const kind of ['paste', 'drop']) {
      await box.fill(c.before);
      const kept = await page.evaluate(({ text, kind, at }) => {
        const el = document.getElementById('passphrase');
        el.focus();
        el.setSelectionRange(at, at);
        const data = new DataTransfer();
        data.setData('text/plain', text);
        const e = kind === 'paste'
          ? new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true })
          : new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true });
        el.dispatchEvent(e);
        return el.value;
      }, { text: c.pasted, kind, at: c.before.length ? 1 : 0 });
      assert.equal(kept, c.kept, `${kind} ${JSON.stringify(c.pasted)}`);
    }
  }
});

test('two tabs encrypting at once never share a stamp', async (t) => {
  const context = await h.launch(t);
  const dir = h.scratch(t);
  const files = Array.from({ length: 8 }, (_, i) => h.randomFile(dir, `f${i}.txt`, 64));
  const pages = [await h.openPage(context), await h.openPage(context)];
  const outs = [h.scratch(t), h.scratch(t)];
  const runs = await Promise.all(pages.map((p, i) => h.act(p, files, PASS, outs[i])));
  const stamps = [];
  for (const r of runs) {
    assert.equal(r.downloads.length, files.length);
    for (const d of r.downloads) stamps.push(readFileSync(d.path).readInt32LE(32));
  }
  assert.equal(new Set(stamps).size, stamps.length, `stamps ${stamps}`);
  // A later run in a new tab still continues after them.
  const third = await h.openPage(context);
  const r = await h.act(third, [files[0]], PASS, h.scratch(t));
  const later = readFileSync(r.downloads[0].path).readInt32LE(32);
  assert.ok(stamps.every((s) => later > s));
});

test('a cancelled streamed download leaves no complete-looking file, and a browser-cancelled one is reported', async (t) => {
  const context = await h.launch(t);
  const server = await h.serve(t);
  const page = await h.openApp(context, server.url);
  const dir = h.scratch(t);
  const big = h.randomFile(dir, 'big.bin', 512 << 20);
  const small = h.randomFile(dir, 'z.txt', 10);
  const r = await h.act(page, [big, small], PASS, dir, {
    onStart: async () => {
      await page.waitForFunction(() => document.getElementById('file-progress').value > 0, null, { timeout: 0 });
      await page.getByRole('button', { name: 'Abbrechen' }).click({ timeout: 5000 });
    },
  });
  assert.deepEqual(r.outcomes.map((o) => o.status), ['Cancelled', 'NotProcessed']);
  assert.equal(r.summary.text, 'Abgebrochen. Fertige Dateien bleiben erhalten; nicht verarbeitet wurden:\nbig.bin\nz.txt');
  assert.equal(r.downloads.length, 1);
  assert.ok(r.downloads[0].failure, 'the download failed');
  // The browser ends the download itself.
  const b = await h.act(page, [big], PASS, dir, { onDownload: (d) => d.cancel() });
  assert.equal(b.outcomes[0].status, 'Failed');
  assert.equal(b.summary.text, 'Nicht alle Dateien wurden verarbeitet:\n' +
    'big.bin: Zieldatei nicht schreibbar: Unterbrochen');
});

const INTERRUPTED = (name) => `Nicht alle Dateien wurden verarbeitet:\n${name}: Zieldatei nicht schreibbar: Unterbrochen`;

test('a streamed download the browser refuses or cancels is a failed file, even one sent whole before the browser took it', async (t) => {
  const server = await h.serve(t);
  const dir = h.scratch(t);
  // Results that fit in the chunks the worker may send ahead, all sent before the browser asks.
  const sizes = [(1 << 20) + 1, 2 << 20, (5 << 20) + 7];
  const files = sizes.map((size) => h.randomFile(dir, `s${size}.bin`, size));
  // Downloads refused by the browser: none arrives, none is reported written, and beside a Blob
  // download the summary names the refused one and says the other was handed over.
  const refusing = await h.launch(t);
  let page = await h.openApp(refusing, server.url);
  await (await refusing.newCDPSession(page)).send('Browser.setDownloadBehavior', { behavior: 'deny' });
  for (const file of files) {
    const r = await h.act(page, [file], PASS, h.scratch(t));
    const name = file.slice(dir.length + 1);
    assert.deepEqual(r.outcomes.map((o) => o.status), ['Failed'], name);
    assert.equal(r.summary?.text, INTERRUPTED(name));
    assert.ok(r.downloads.every((d) => d.failure), name);
  }
  const small = h.randomFile(dir, 'klein.txt', 100);
  const mixed = await h.act(page, [small, files[1]], PASS, h.scratch(t));
  assert.deepEqual(mixed.outcomes.map((o) => o.status), ['Written', 'Failed']);
  assert.equal(mixed.summary?.text, `${INTERRUPTED('s2097152.bin')}\n\n${HANDED}\nklein.txt`);
  await refusing.close();
  // Cancelled as soon as the browser announces them: a file is written exactly when its
  // download has it whole.
  const context = await h.launch(t);
  page = await h.openApp(context, server.url);
  const out = h.scratch(t);
  for (const file of files) {
    const name = file.slice(dir.length + 1);
    const r = await h.act(page, [file], PASS, out, { onDownload: (d) => d.cancel() });
    if (r.downloads[0].failure) {
      assert.equal(r.outcomes[0].status, 'Failed', name);
      assert.equal(r.summary?.text, INTERRUPTED(name));
    } else {
      assert.equal(r.outcomes[0].status, 'Written', name);
      assert.equal(await page.locator('#status').textContent(), 'Fertig.');
      await h.cliRun([r.downloads[0].path, '-o', join(out, 'back'), '-f'], PASS, out);
      assert.equal(h.sha256(join(out, 'back')), h.sha256(file), name);
    }
  }
  // A larger file, cancelled once the worker has sent every chunk: the stream's end held back
  // in the worker until the download is cancelled.
  const worker = await mainWorker(page);
  await worker.evaluate(() => {
    const post = MessagePort.prototype.postMessage;
    const streams = new WeakSet();
    self.heldEnds = 0;
    MessagePort.prototype.postMessage = function (msg, ...rest) {
      if (msg?.type === 'chunk') streams.add(this);
      if (msg?.type === 'end' && streams.has(this)) { self.heldEnds += 1; return; }
      post.call(this, msg, ...rest);
    };
  });
  const large = h.randomFile(dir, 'gross.bin', (24 << 20) + 3);
  const cancelAtEnd = async (d) => {
    await worker.evaluate(async () => { while (!self.heldEnds) await new Promise((r) => setTimeout(r, 10)); });
    await d.cancel();
  };
  const r = await h.act(page, [large], PASS, out, { onDownload: (d) => { cancelAtEnd(d); } });
  assert.ok(r.downloads[0].failure);
  assert.deepEqual(r.outcomes.map((o) => o.status), ['Failed']);
  assert.equal(r.summary?.text, INTERRUPTED('gross.bin'));
});

test('a file larger than the page\'s memory budget streams with flat memory', async (t) => {
  const context = await h.launch(t);
  const server = await h.serve(t);
  const page = await h.openApp(context, server.url);
  const dir = h.scratch(t);
  const size = 384 << 20;
  const big = h.randomFile(dir, 'big.bin', size);
  // A first file brings up everything a run needs (the worker's buffers, the service worker,
  // the browser's download path): what grows after that grows with the file.
  const warm = await h.act(page, [h.randomFile(dir, 'warm.bin', 16 << 20)], PASS, dir);
  assert.equal(warm.summary, null);
  const before = h.browserMemory();
  let peak = before;
  const timer = setInterval(() => { peak = Math.max(peak, h.browserMemory()); }, 50);
  const r = await h.act(page, [big], PASS, dir);
  clearInterval(timer);
  assert.equal(r.summary, null);
  // Far less than the file: a few chunks in the page and the download's own buffers.
  if (process.env.DEBUG_WEB) console.log(`grew by ${(peak - before) >> 20} MiB`);
  assert.ok(peak - before < 128 << 20, `grew by ${(peak - before) >> 20} MiB`);
  await h.cliRun(['big.bin.cypher', '-o', 'big.back'], PASS, dir);
  assert.equal(h.sha256(join(dir, 'big.back')), h.sha256(big));
});

test('offline: after its first load the installed page works with the network and the server gone', async (t) => {
  const context = await h.launch(t);
  const server = await h.serve(t);
  const first = await h.openApp(context, server.url);
  await first.close();
  await server.close();
  await context.setOffline(true);
  const page = await h.openPage(context, server.url);
  const dir = h.scratch(t);
  const file = h.randomFile(dir, 'a.txt', 5 << 20);
  const r = await h.act(page, [file], PASS, dir);
  assert.equal(r.summary, null);
  await h.cliRun(['a.txt.cypher', '-o', 'a.back'], PASS, dir);
  assert.equal(h.sha256(join(dir, 'a.back')), h.sha256(file));
});

test('no request after load, and the page may make none', async (t) => {
  const context = await h.launch(t);
  const server = await h.serve(t);
  const page = await h.openApp(context, server.url);
  const seen = [];
  page.on('request', (r) => seen.push(r.url()));
  if (process.env.DEBUG_WEB) page.on('console', (m) => console.log(m.text()));
  const atLoad = server.requests.length;
  const dir = h.scratch(t);
  const files = [h.randomFile(dir, 'a.txt', 100), h.randomFile(dir, 'b.bin', 3 << 20)];
  const r = await h.act(page, files, PASS, dir);
  assert.equal(r.downloads.length, 2);
  const dec = await h.act(page, r.downloads.map((d) => d.path), PASS, h.scratch(t));
  assert.equal(dec.downloads.length, 2);
  // Only the page's own downloads, answered inside the browser.
  assert.deepEqual(seen.filter((u) => !u.startsWith('blob:') && !u.includes('/download/')), []);
  // The Content-Security-Policy refuses every connection the page's script could open.
  const blocked = await page.evaluate(async (url) => {
    const tries = [
      () => fetch(url),
      () => new Promise((ok, no) => { const x = new XMLHttpRequest(); x.open('GET', url); x.onload = ok; x.onerror = no; x.send(); }),
      () => new Promise((ok, no) => { const w = new WebSocket(url.replace('http', 'ws')); w.onopen = ok; w.onerror = no; }),
    ];
    let n = 0;
    for (const attempt of tries) { try { await attempt(); } catch { n += 1; } }
    return n;
  }, `${server.url}probe`);
  assert.equal(blocked, 3);
  assert.deepEqual(server.requests.slice(atLoad), []);
});

test('the page passes the axe-core accessibility check', async (t) => {
  // The check's script is injected, which the page's own policy would refuse.
  const context = await h.launch(t, { bypassCSP: true });
  const axe = readFileSync(join(h.root, 'tests', 'web', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
  for (const width of [390, 1280]) {
    const page = await h.openPage(context);
    await page.setViewportSize({ width, height: 900 });
    await page.setInputFiles('input[type=file]', [join(h.root, 'README.md')]);
    await page.addScriptTag({ content: axe });
    const result = await page.evaluate(() => axe.run(document, { resultTypes: ['violations'] }));
    assert.deepEqual(result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`), []);
    // The controls are the standard ones, found by their names.
    await page.getByLabel('Passphrase:').fill('x');
    assert.equal(await page.getByLabel('Passphrase:').getAttribute('type'), 'password');
    assert.equal(await page.getByRole('button', { name: 'Action' }).count(), 1);
    await page.close();
  }
});

test('the page fits a phone and a desktop: nothing wider than the window, the controls in it', async (t) => {
  const { shoot } = await import('./screenshots.mjs');
  const context = await h.launch(t);
  const shots = await shoot(context, h.scratch(t));
  for (const [name, s] of Object.entries(shots)) {
    const { layout } = s;
    assert.equal(layout.overflow, false, name);
    for (const control of ['passphrase', 'action', 'files']) {
      const b = layout[control];
      assert.ok(b.width > 0 && b.left >= 0 && b.right <= layout.width, `${name}: ${control}`);
    }
    // A PNG of the page, not an empty one.
    assert.equal(s.png.subarray(1, 4).toString(), 'PNG');
    assert.ok(s.png.length > 10000, `${name}: ${s.png.length} bytes`);
  }
});
