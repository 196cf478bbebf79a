// The worker: reads each file, runs its bytes through the engine's stream door in the module and
// hands them to where they go. Memory stays flat whatever the size: one chunk in the module, one
// reused read buffer, and at most a few chunks on their way out.
'use strict';

const CHUNK = 1 << 20;
// Up to this size a result is held whole as a Blob for its download, which costs no round trip
// through the service worker; above it, only where nothing else can take it (a page opened from
// disk). See README "In the browser".
const BLOB_BOUND = 1 << 20;
// Downloads of a Blob one run may start: Chromium drops automatic downloads past ten without a
// word, so the run ends before the next one and names it (main.js adds the way out).
const BLOB_DOWNLOADS = 10;
// Chunks that may be on their way to a streamed download at once.
const IN_FLIGHT = 8;

let M = null;
let chunkPtr = 0;
let ready = null;
// The helpers that draw the keystream's chains beside this worker (main.js starts them), and a
// bank's room in the module.
let pool = null;
let bankPtr = 0;
// The read buffer, reused from file to file; the reader that reads into it holds it meanwhile.
let spareBuffer = new ArrayBuffer(CHUNK);
// The readers of the files being read. A read in flight is settled by its file's stream alone, and
// what waits on it (the run) hangs off that read and nothing else: unheld, a garbage collection
// while the worker waits takes the stream with it, and the read never ends (the run stalls, the
// browser idle). The helpers' blocks coming and going make such a collection likely.
const readers = new Set();
let cancelled = false;
let pendingStream = null;
let lastStamp = null;  // this worker's own, when the browser keeps none

class Stop extends Error {
  constructor(outcome) { super(outcome.status); this.outcome = outcome; }
}

function heap() { return M.HEAPU8; }

// The passphrase in the module's memory for one call, wiped afterwards.
function withPassphrase(passphrase, fn) {
  const p = M._malloc(passphrase.length * 2 + 2);
  const view = new Uint16Array(heap().buffer, p, passphrase.length);
  for (let i = 0; i < passphrase.length; ++i) view[i] = passphrase.charCodeAt(i);
  try { return fn(p, passphrase.length); } finally {
    new Uint16Array(heap().buffer, p, passphrase.length).fill(0);
    M._free(p);
  }
}

// The page's IndexedDB: the last stamp handed out in this browser profile ('stamps'; read and
// replaced under a Web Lock, so that two tabs or two workers never hand out the same one), and
// the part files it is making in chosen folders ('parts').
function openLedger() {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open('tavrelin', 2);
    req.onupgradeneeded = () => {
      for (const store of ['stamps', 'parts']) {
        if (!req.result.objectStoreNames.contains(store)) req.result.createObjectStore(store);
      }
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function ledgerTx(db, mode, fn, store = 'stamps') {
  return new Promise((resolve, reject) => {
    const tx = db.transaction(store, mode, { durability: 'strict' });
    let result;
    const req = fn(tx.objectStore(store));
    req.onsuccess = () => { result = req.result; };
    tx.oncomplete = () => resolve(result);
    tx.onerror = tx.onabort = () => reject(tx.error);
  });
}

let ledgerBroken = false;

// Starts an encryption with a stamp that this profile has never handed out, and keeps it as the
// last one before the header may be used.
async function beginEncrypt(passphrase, notice) {
  const begin = (last) => {
    const stamp = M._tv_next_stamp(last !== null ? 1 : 0, last ?? 0, M._tv_stamp_now());
    return withPassphrase(passphrase, (p, n) => M._tv_begin_encrypt(p, n, stamp));
  };
  if (!ledgerBroken) {
    try {
      return await navigator.locks.request('tavrelin-stamp', async () => {
        const db = await openLedger();
        try {
          const stored = await ledgerTx(db, 'readonly', (s) => s.get('last'));
          const known = typeof stored === 'number' ? stored : null;
          // A stamp this tab handed out while the ledger was away still counts.
          const used = begin(laterOf(known, lastStamp));
          await ledgerTx(db, 'readwrite', (s) => s.put(used, 'last'));
          lastStamp = used;
          return used;
        } finally { db.close(); }
      });
    } catch {
      ledgerBroken = true;
      notice('kStampsNotDurable');
    }
  }
  lastStamp = begin(lastStamp);
  return lastStamp;
}

function laterOf(a, b) {
  if (a === null) return b;
  if (b === null) return a;
  return ((a - b) | 0) > 0 ? a : b;
}

// Reads the file into the reused buffer, a chunk at a time (the last may be shorter).
async function* chunks(file) {
  // A buffer that a read cancelled in flight never gave back is replaced.
  let buffer = spareBuffer?.byteLength === CHUNK ? spareBuffer : new ArrayBuffer(CHUNK);
  spareBuffer = null;
  const reader = file.stream().getReader({ mode: 'byob' });
  readers.add(reader);
  try {
    for (;;) {
      let filled = 0;
      let done = false;
      while (filled < CHUNK) {
        const r = await reader.read(new Uint8Array(buffer, filled, CHUNK - filled));
        if (r.done) {
          done = true;
          if (r.value) buffer = r.value.buffer;
          break;
        }
        buffer = r.value.buffer;
        filled += r.value.byteLength;
      }
      if (filled > 0) yield new Uint8Array(buffer, 0, filled);
      if (done) return;
    }
  } finally {
    readers.delete(reader);
    reader.releaseLock();
    if (buffer.byteLength === CHUNK) spareBuffer = buffer;
  }
}

function checkCancel() {
  if (cancelled) throw new Stop({ status: 'Cancelled' });
}

// A part file in a chosen folder is recorded (its name, its folder, its tab, and the size and
// time of each state the page leaves it in: made empty, then written whole) and forgotten once
// it is moved or removed. What a closed tab leaves behind under that name is then known to be
// the page's own only while it is in one of those states, and the next run in that folder
// removes it (removeLeftoverParts); a file of that name that is not, the user's, stays.
async function partsTx(mode, fn) {
  const db = await openLedger();
  try { return await ledgerTx(db, mode, fn, 'parts'); } finally { db.close(); }
}

// The part file's state as it is now, recorded before the page leaves it so.
async function notePart(record, handle) {
  const file = await handle.getFile();
  record.states.push({ size: file.size, lastModified: file.lastModified });
  try {
    await partsTx('readwrite', (s) => s.put(record, record.part));
  } catch { /* not recorded: a closed tab's part file stays for the user to remove */ }
}

function isOurs(record, file) {
  return (record.states || []).some((s) => s.size === file.size && s.lastModified === file.lastModified);
}

async function forgetPart(part) {
  try { await partsTx('readwrite', (s) => s.delete(part)); } catch { /* kept: removed again next time */ }
}

// Removes the part files that tabs no longer open made in `folder`. A tab holds the lock of its
// name while it is open (main.js), so a file still being written is left alone.
async function removeLeftoverParts(folder) {
  try {
    const records = await partsTx('readonly', (s) => s.getAll());
    if (!records.length) return;
    const held = new Set((await navigator.locks.query()).held.map((l) => l.name));
    for (const r of records) {
      if (held.has(`tavrelin-tab-${r.tab}`) || !(await r.folder.isSameEntry(folder))) continue;
      try {
        const file = await (await folder.getFileHandle(r.part)).getFile();
        if (isOurs(r, file)) await folder.removeEntry(r.part);
      } catch (e) {
        if (e?.name !== 'NotFoundError') continue;
      }
      await forgetPart(r.part);
    }
  } catch { /* no IndexedDB or locks here: nothing was recorded */ }
}

// Where one output's bytes go. write() may wait; finish() makes it complete; abort() leaves
// nothing that looks complete.
class FolderSink {
  static async open(folder, name, tab) {
    const exists = async (n) => {
      try { await folder.getFileHandle(n); return true; } catch { return false; }
    };
    const existed = await exists(name);
    // A new output is written under a name of its own and moved to its name when complete: a
    // writable makes the file it writes at once, which a closed tab would leave empty.
    let part = !existed && typeof FileSystemFileHandle.prototype.move === 'function'
      ? `${name}.${crypto.randomUUID()}.part` : null;
    if (part && await exists(part)) part = null;
    const record = part ? { part, folder, tab, states: [] } : null;
    let handle;
    let writable;
    try {
      handle = await folder.getFileHandle(part || name, { create: true });
      // The writable goes to a file of its own beside the target until close() puts it in place:
      // the part file stays as it was made until then.
      writable = await handle.createWritable({ keepExistingData: false });
      if (record) await notePart(record, handle);
    } catch (e) {
      if (part) {
        try { await folder.removeEntry(part); } catch { /* never made */ }
        await forgetPart(part);
      }
      throw e;
    }
    return new FolderSink(folder, name, writable, existed, handle, record);
  }
  constructor(folder, name, writable, existed, handle, record) {
    Object.assign(this, { folder, name, writable, existed, handle, record, part: record?.part });
    this.out = new Uint8Array(CHUNK);
  }
  async write(bytes) {
    // A copy in a buffer of the sink's own: the module's chunk is used again at once.
    this.out.set(bytes);
    await this.writable.write(this.out.subarray(0, bytes.length));
  }
  async finish() {
    await this.writable.close();
    if (!this.part) return;
    try {
      await notePart(this.record, this.handle);
      await this.handle.move(this.name);
    } catch (e) {
      try { await this.folder.removeEntry(this.part); } catch { /* gone already */ }
      await forgetPart(this.part);
      throw e;
    }
    await forgetPart(this.part);
  }
  async abort() {
    try { await this.writable.abort(); } catch { /* already closed */ }
    if (!this.existed || this.part) {
      try { await this.folder.removeEntry(this.part || this.name); } catch { /* nothing there */ }
    }
    if (this.part) await forgetPart(this.part);
  }
}

// A download streamed through the service worker (sw.js), which answers each chunk the browser
// takes with a credit for one more. It is written only once the service worker says that the
// browser has read it to its end: until then the browser may still refuse or cancel it, and a
// small file or the last chunks of any file are all sent before the browser has even asked for it.
class StreamSink {
  static async open(name, size) {
    const port = await new Promise((resolve) => {
      pendingStream = resolve;
      postMessage({ type: 'open-stream', name, size });
    });
    return new StreamSink(port);
  }
  constructor(port) {
    this.port = port;
    this.credit = IN_FLIGHT;
    this.browserEnded = false;
    this.drained = false;
    this.wake = null;
    const heard = () => { if (this.wake) this.wake(); };
    port.onmessage = (e) => {
      if (e.data.type === 'pull') this.credit += 1;
      if (e.data.type === 'drained') this.drained = true;
      if (e.data.type === 'ended') this.browserEnded = true;
      heard();
    };
    // The service worker gone without its last word: the download did not end well.
    port.addEventListener('close', () => {
      if (!this.drained) this.browserEnded = true;
      heard();
    });
  }
  // Waits until `ready()` holds or the browser has ended the download; a cancel still gets through.
  async until(ready) {
    while (!ready() && !this.browserEnded) {
      checkCancel();
      await new Promise((r) => { this.wake = r; setTimeout(r, 100); });
    }
    this.ended();
  }
  async write(bytes) {
    await this.until(() => this.credit > 0);
    this.credit -= 1;
    const copy = bytes.slice();
    this.port.postMessage({ type: 'chunk', bytes: copy }, [copy.buffer]);
  }
  ended() {
    if (this.browserEnded && !this.drained) {
      // The browser ended the download: an output interrupted, in the dialog's words.
      throw new Stop({ status: 'Failed', error: 2, kind: 'AbortError' });
    }
  }
  async finish() {
    this.ended();
    this.port.postMessage({ type: 'end' });
    await this.until(() => this.drained);
    this.port.close();
  }
  async abort() {
    this.port.postMessage({ type: 'abort' });
    this.port.close();
  }
}

// A result written whole into the origin's private file system and handed to the browser's
// downloads as that file, where there is no service worker to stream it: held in no memory on
// the way, and written straight from the module's memory. The browser copies a finished file
// two to three times faster than it takes a streamed download, but only once it is finished. The page removes
// the staged file once the download has it (see main.js, "staged").
const STAGING = 'outgoing';

class StagedSink {
  // A StagedSink for `size` bytes, or null where the browser cannot stage it.
  static async open(name, size, tab, plain) {
    if (typeof FileSystemSyncAccessHandle === 'undefined' || !navigator.storage?.getDirectory) return null;
    let access = null;
    let dir = null;
    const staged = `${tab}-${crypto.randomUUID()}`;
    try {
      const { quota, usage } = await navigator.storage.estimate();
      // Room for the file and some to spare, or the download streams instead.
      if (quota - usage < size + (64 << 20)) return null;
      dir = await (await navigator.storage.getDirectory()).getDirectoryHandle(STAGING, { create: true });
      const handle = await dir.getFileHandle(staged, { create: true });
      access = await handle.createSyncAccessHandle();
      return new StagedSink(name, dir, handle, access, staged, plain);
    } catch {
      if (access) access.close();
      if (dir) try { await dir.removeEntry(staged); } catch { /* never made */ }
      return null;
    }
  }
  constructor(name, dir, handle, access, staged, plain) {
    Object.assign(this, { name, dir, handle, access, staged, plain, at: 0, handed: true });
  }
  async write(bytes) {
    let done = 0;
    while (done < bytes.length) {
      const n = this.access.write(bytes.subarray(done), { at: this.at });
      if (n <= 0) throw new DOMException('The staged file takes no more', 'QuotaExceededError');
      done += n;
      this.at += n;
    }
  }
  async finish() {
    this.access.flush();
    this.access.close();
    this.access = null;
    const blob = await this.handle.getFile();
    postMessage({ type: 'blob', name: this.name, blob, staged: this.staged, plain: this.plain });
  }
  async abort() {
    if (this.access) this.access.close();
    this.access = null;
    try { await this.dir.removeEntry(this.staged); } catch { /* gone already */ }
  }
}

class BlobSink {
  constructor(name) { this.name = name; this.parts = []; this.handed = true; }
  async write(bytes) { this.parts.push(bytes.slice()); }
  async finish() {
    postMessage({ type: 'blob', name: this.name, blob: new Blob(this.parts) });
    this.parts = [];
  }
  async abort() { this.parts = []; }
}

// A Blob download more for this run, or the end of the run where the browser would drop it.
function countBlob(run) {
  if (run.blobs >= BLOB_DOWNLOADS) throw new Stop({ status: 'Failed', error: 2, kind: 'TooManyDownloads' });
  run.blobs += 1;
}

async function openSink(run, job, size) {
  if (run.sink === 'folder') return FolderSink.open(run.folder, job.output, run.tab);
  if (!(size > BLOB_BOUND && run.sink === 'stream' && !run.stage)) countBlob(run);
  if (size > BLOB_BOUND) {
    // The stream overlaps the browser's writing with the work; staging adds the browser's copy
    // of the finished file to it, which is slower for now (README, "In the browser").
    if (run.sink === 'stream' && !run.stage) return StreamSink.open(job.output, size);
    const staged = await StagedSink.open(job.output, size, run.tab, job.decrypt);
    if (staged) return staged;
    if (run.sink === 'stream') {
      run.blobs -= 1;  // streamed after all
      return StreamSink.open(job.output, size);
    }
  }
  return new BlobSink(job.output);
}

// The keystream spread over helper workers, two of the eight chains each: one chain's steps are
// strictly serial, so one thread draws all eight at about 0.5 GB/s, four draw them three times
// as fast. Each helper fills blocks of its chains' draws ahead of need; the worker mixes them into
// each chunk (tv_mix) and hands a block back to be filled again once it is used up. The blocks
// of a file carry its number: a block of a file that has ended is wiped and dropped.
const DRAW_GROUP = 2;
const DRAW_STEPS = 1 << 16;
const DRAW_BLOCKS = 4;
// Below this, a file's keystream stays in the coder: starting the helpers costs more than it saves.
const SPLIT_FROM = 4 << 20;
const DRAW_STRIDE = (CHUNK / 8 + 2) * DRAW_GROUP;

class DrawPool {
  constructor(ports) {
    this.ports = ports;
    this.file = 0;
    this.queues = ports.map(() => []);
    this.waiting = ports.map(() => null);
    this.drawsPtr = M._malloc(DRAW_STRIDE * ports.length);
    ports.forEach((port, w) => { port.onmessage = (e) => this.arrived(w, e.data); });
  }
  arrived(w, msg) {
    const bytes = new Uint8Array(msg.buffer);
    if (msg.file !== this.file) { bytes.fill(0); return; }
    this.queues[w].push({ bytes, at: 0 });
    const wake = this.waiting[w];
    this.waiting[w] = null;
    if (wake) wake();
  }
  fill(w, buffer) {
    this.ports[w].postMessage({ type: 'fill', file: this.file, buffer }, [buffer]);
  }
  // Starts the helpers on the bank's chains (a row's start: the next draw is chain 0's).
  start(bank) {
    this.file += 1;
    this.ports.forEach((port, w) => {
      const chains = bank.slice(w * DRAW_GROUP, (w + 1) * DRAW_GROUP);
      port.postMessage({ type: 'chains', file: this.file, chains });
      for (let b = 0; b < DRAW_BLOCKS; ++b) this.fill(w, new ArrayBuffer(DRAW_STEPS * DRAW_GROUP));
    });
    bank.fill(0);
  }
  // The next `count` draws of helper w, into the module at `to`.
  async take(w, count, to) {
    const q = this.queues[w];
    for (let done = 0; done < count;) {
      if (!q.length) {
        await new Promise((r) => { this.waiting[w] = r; });
        continue;
      }
      const block = q[0];
      const n = Math.min(count - done, block.bytes.length - block.at);
      heap().set(block.bytes.subarray(block.at, block.at + n), to + done);
      block.at += n;
      done += n;
      if (block.at === block.bytes.length) {
        q.shift();
        this.fill(w, block.bytes.buffer);
      }
    }
  }
  // XORs the keystream into the module's bytes [ptr, ptr + count), the first of them at `phase`
  // (mod 8) of a row.
  async mix(ptr, count, phase) {
    for (let w = 0; w < this.ports.length; ++w) {
      // The bytes of these count that come from chains w * DRAW_GROUP onwards.
      let k = 0;
      for (let r = w * DRAW_GROUP; r < (w + 1) * DRAW_GROUP; ++r) {
        const first = (r - phase) & 7;
        if (first < count) k += Math.floor((count - first - 1) / 8) + 1;
      }
      await this.take(w, k, this.drawsPtr + w * DRAW_STRIDE);
    }
    M._tv_mix(ptr, count, phase, DRAW_GROUP, this.drawsPtr, DRAW_STRIDE);
  }
  end() {
    this.file += 1;
    for (const q of this.queues) for (const block of q.splice(0)) block.bytes.fill(0);
    for (const port of this.ports) port.postMessage({ type: 'end' });
    heap().fill(0, this.drawsPtr, this.drawsPtr + DRAW_STRIDE * this.ports.length);
  }
}

// The keystream for one file: through the coder, or, for a large file, from the first row on
// spread over the helpers.
class Keystream {
  constructor(size) {
    this.split = pool && size >= SPLIT_FROM ? undefined : null;
    this.phase = 0;
  }
  async apply(ptr, count) {
    if (this.split === undefined) {
      this.split = null;
      // The bytes up to a row's start through the coder; from there on the helpers draw.
      if (M._tv_keystream_bank(bankPtr)) {
        const lead = (8 - M.HEAPU32[(bankPtr >> 2) + 8]) & 7;
        if (lead <= count) {
          M._tv_transform(ptr, lead);
          M._tv_keystream_bank(bankPtr);
          pool.start(M.HEAPU32.slice(bankPtr >> 2, (bankPtr >> 2) + 8));
          heap().fill(0, bankPtr, bankPtr + 36);
          this.split = pool;
          ptr += lead;
          count -= lead;
        }
      }
    }
    if (this.split) {
      await pool.mix(ptr, count, this.phase);
      this.phase = (this.phase + count) & 7;
    } else {
      M._tv_transform(ptr, count);
    }
  }
  end() {
    if (this.split) pool.end();
    heap().fill(0, bankPtr, bankPtr + 36);
  }
}

function failure(e, atOutput) {
  if (e instanceof Stop) return e.outcome;
  return { status: 'Failed', error: atOutput ? 2 : 1, kind: e?.name || '', detail: String(e?.message || e) };
}

async function processFile(run, job, index, notice) {
  const file = job.file;
  const size = job.decrypt ? Math.max(0, file.size - 36) : file.size + 36;
  let sink = null;
  let done = 0;
  let lastReport = 0;
  const report = (force) => {
    const now = Date.now();
    if (!force && now - lastReport < 100) return;
    lastReport = now;
    postMessage({ type: 'progress', index, done, total: file.size });
  };
  report(true);
  const stages = { atOutput: false };
  const keystream = new Keystream(file.size);
  const input = chunks(file);
  try {
    let first = true;
    let header = null;
    if (!job.decrypt) {
      await beginEncrypt(run.passphrase, notice);
      header = heap().slice(M._tv_header(), M._tv_header() + 36);
    }
    // The next chunk is read while this one is worked on.
    const read = () => {
      const r = input.next();
      r.catch(() => {});  // an error counts where it is awaited, if it is
      return r;
    };
    let pending = read();
    for (;;) {
      checkCancel();
      stages.atOutput = false;
      const next = await pending;
      if (next.done) break;
      let bytes = next.value;
      done += bytes.length;
      if (first && job.decrypt) {
        // The header is judged before anything is written, so a refusal leaves no output.
        const n = Math.min(36, bytes.length);
        heap().set(bytes.subarray(0, n), chunkPtr);
        const verdict = withPassphrase(run.passphrase, (p, len) => M._tv_begin_decrypt(p, len, chunkPtr, n));
        if (verdict !== 0) {
          return { status: ['Written', 'WrongPassphrase', 'NoContainer', 'Undecodable'][verdict] };
        }
        bytes = bytes.subarray(n);
      }
      const count = bytes.length;
      heap().set(bytes, chunkPtr);
      pending = read();  // the read buffer is free again: bytes goes with it
      await keystream.apply(chunkPtr, count);
      stages.atOutput = true;
      if (first) {
        first = false;
        sink = await openSink(run, job, size);
        if (header) await sink.write(header);
      }
      if (count) await sink.write(heap().subarray(chunkPtr, chunkPtr + count));
      report(false);
    }
    if (first) {
      // An empty input: a container of the header alone, or no container at all.
      if (job.decrypt) return { status: 'NoContainer' };
      stages.atOutput = true;
      sink = await openSink(run, job, size);
      await sink.write(header);
    }
    checkCancel();
    stages.atOutput = true;
    await sink.finish();
    // A download of a Blob or a staged file: the page learns nothing of it once it has started.
    const handed = sink.handed === true;
    sink = null;
    report(true);
    return handed ? { status: 'Written', handed } : { status: 'Written' };
  } catch (e) {
    if (sink) await sink.abort();
    sink = null;
    return failure(e, stages.atOutput);
  } finally {
    // A file left early lets go of its reader (once a read in flight is back).
    input.return().catch(() => {});
    keystream.end();
    M._tv_end();
    heap().fill(0, chunkPtr, chunkPtr + CHUNK);
  }
}

async function run(msg) {
  cancelled = false;
  const outcomes = msg.jobs.map(() => ({ status: 'NotProcessed' }));
  let noticed = false;
  const notice = (text) => { if (!noticed) postMessage({ type: 'notice', text }); noticed = true; };
  const runState = { passphrase: msg.passphrase, sink: msg.sink, folder: msg.folder, tab: msg.tab,
    stage: msg.stage, blobs: 0 };
  if (msg.sink === 'folder') await removeLeftoverParts(msg.folder);
  for (const [i, job] of msg.jobs.entries()) {
    if (cancelled) break;
    outcomes[i] = await processFile(runState, job, i, notice);
    // As the dialog's batch: an input or output error ends the run.
    if (outcomes[i].status === 'Failed' || outcomes[i].status === 'Cancelled') break;
  }
  runState.passphrase = '';
  postMessage({ type: 'done', outcomes });
}

// A helper's side: the chains it is given, drawn into each block it is handed, which goes back.
function drawFor(port) {
  const bytes = DRAW_STEPS * DRAW_GROUP;
  const chains = M._malloc(4 * DRAW_GROUP);
  const out = M._malloc(bytes);
  let file = 0;
  const wipe = () => heap().fill(0, chains, chains + 4 * DRAW_GROUP);
  port.onmessage = (e) => {
    const msg = e.data;
    if (msg.type === 'chains') {
      file = msg.file;
      M.HEAPU32.set(msg.chains, chains >> 2);
      msg.chains.fill(0);
    } else if (msg.type === 'fill') {
      const block = new Uint8Array(msg.buffer);
      if (msg.file === file && block.length === bytes) {
        M._tv_draws(chains, DRAW_GROUP, out, DRAW_STEPS);
        block.set(heap().subarray(out, out + bytes));
      }
      port.postMessage({ file: msg.file, buffer: msg.buffer }, [msg.buffer]);
    } else if (msg.type === 'end') {
      wipe();
      heap().fill(0, out, out + bytes);
    }
  };
}

onmessage = async (e) => {
  const msg = e.data;
  switch (msg.type) {
    case 'init':
      ready = TavrelinModule({ wasmBinary: msg.wasm });
      M = await ready;
      chunkPtr = M._malloc(CHUNK);
      bankPtr = M._malloc(36);
      if (msg.draws?.length) pool = new DrawPool(msg.draws);
      break;
    case 'helper':
      await ready;
      drawFor(msg.port);
      break;
    case 'run':
      await ready;
      await run(msg);
      break;
    case 'cancel':
      cancelled = true;
      break;
    case 'stream':
      if (pendingStream) pendingStream(msg.port);
      pendingStream = null;
      break;
  }
};
