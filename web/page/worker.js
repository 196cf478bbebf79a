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
let readBuffer = new ArrayBuffer(CHUNK);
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

// The last stamp handed out in this browser profile, in IndexedDB; read and replaced under a Web
// Lock, so that two tabs (or two workers) never hand out the same one.
function openLedger() {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open('tavrelin', 1);
    req.onupgradeneeded = () => req.result.createObjectStore('stamps');
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function ledgerTx(db, mode, fn) {
  return new Promise((resolve, reject) => {
    const tx = db.transaction('stamps', mode, { durability: 'strict' });
    let result;
    const req = fn(tx.objectStore('stamps'));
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
  const reader = file.stream().getReader({ mode: 'byob' });
  try {
    for (;;) {
      let filled = 0;
      let done = false;
      while (filled < CHUNK) {
        const r = await reader.read(new Uint8Array(readBuffer, filled, CHUNK - filled));
        if (r.done) {
          done = true;
          if (r.value) readBuffer = r.value.buffer;
          break;
        }
        readBuffer = r.value.buffer;
        filled += r.value.byteLength;
      }
      if (filled > 0) yield new Uint8Array(readBuffer, 0, filled);
      if (done) return;
    }
  } finally {
    reader.releaseLock();
  }
}

function checkCancel() {
  if (cancelled) throw new Stop({ status: 'Cancelled' });
}

// Where one output's bytes go. write() may wait; finish() makes it complete; abort() leaves
// nothing that looks complete.
class FolderSink {
  static async open(folder, name) {
    let existed = true;
    try { await folder.getFileHandle(name); } catch { existed = false; }
    // A new output is written under a name of its own and moved to its name when complete: a
    // writable makes the file it writes at once, which a closed tab would leave empty.
    const part = !existed && typeof FileSystemFileHandle.prototype.move === 'function'
      ? `${name}.${crypto.randomUUID()}.part` : null;
    const handle = await folder.getFileHandle(part || name, { create: true });
    // The writable goes to a file of its own beside the target until close() puts it in place.
    const writable = await handle.createWritable({ keepExistingData: false });
    return new FolderSink(folder, name, writable, existed, handle, part);
  }
  constructor(folder, name, writable, existed, handle, part) {
    Object.assign(this, { folder, name, writable, existed, handle, part });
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
      await this.handle.move(this.name);
    } catch (e) {
      try { await this.folder.removeEntry(this.part); } catch { /* gone already */ }
      throw e;
    }
  }
  async abort() {
    try { await this.writable.abort(); } catch { /* already closed */ }
    if (!this.existed || this.part) {
      try { await this.folder.removeEntry(this.part || this.name); } catch { /* nothing there */ }
    }
  }
}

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
    this.wake = null;
    port.onmessage = (e) => {
      if (e.data.type === 'pull') this.credit += 1;
      if (e.data.type === 'ended') this.browserEnded = true;
      if (this.wake) this.wake();
    };
  }
  async write(bytes) {
    // The download takes chunks as fast as the browser writes them; a cancel still gets through.
    while (this.credit <= 0 && !this.browserEnded) {
      checkCancel();
      await new Promise((r) => { this.wake = r; setTimeout(r, 100); });
    }
    this.ended();
    this.credit -= 1;
    const copy = bytes.slice();
    this.port.postMessage({ type: 'chunk', bytes: copy }, [copy.buffer]);
  }
  ended() {
    if (this.browserEnded) {
      // The browser ended the download: an output interrupted, in the dialog's words.
      throw new Stop({ status: 'Failed', error: 2, kind: 'AbortError' });
    }
  }
  async finish() {
    this.ended();
    this.port.postMessage({ type: 'end' });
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
  static async open(name, size, tab) {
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
      return new StagedSink(name, dir, handle, access, staged);
    } catch {
      if (access) access.close();
      if (dir) try { await dir.removeEntry(staged); } catch { /* never made */ }
      return null;
    }
  }
  constructor(name, dir, handle, access, staged) {
    Object.assign(this, { name, dir, handle, access, staged, at: 0 });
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
    postMessage({ type: 'blob', name: this.name, blob, staged: this.staged });
  }
  async abort() {
    if (this.access) this.access.close();
    this.access = null;
    try { await this.dir.removeEntry(this.staged); } catch { /* gone already */ }
  }
}

class BlobSink {
  constructor(name) { this.name = name; this.parts = []; }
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
  if (run.sink === 'folder') return FolderSink.open(run.folder, job.output);
  if (!(size > BLOB_BOUND && run.sink === 'stream' && !run.stage)) countBlob(run);
  if (size > BLOB_BOUND) {
    // The stream overlaps the browser's writing with the work; staging adds the browser's copy
    // of the finished file to it, which is slower for now (README, "In the browser").
    if (run.sink === 'stream' && !run.stage) return StreamSink.open(job.output, size);
    const staged = await StagedSink.open(job.output, size, run.tab);
    if (staged) return staged;
    if (run.sink === 'stream') {
      run.blobs -= 1;  // streamed after all
      return StreamSink.open(job.output, size);
    }
  }
  return new BlobSink(job.output);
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
  try {
    const input = chunks(file);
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
      M._tv_transform(chunkPtr, count);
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
    sink = null;
    report(true);
    return { status: 'Written' };
  } catch (e) {
    if (sink) await sink.abort();
    sink = null;
    return failure(e, stages.atOutput);
  } finally {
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
  for (const [i, job] of msg.jobs.entries()) {
    if (cancelled) break;
    outcomes[i] = await processFile(runState, job, i, notice);
    // As the dialog's batch: an input or output error ends the run.
    if (outcomes[i].status === 'Failed' || outcomes[i].status === 'Cancelled') break;
  }
  runState.passphrase = '';
  postMessage({ type: 'done', outcomes });
}

onmessage = async (e) => {
  const msg = e.data;
  switch (msg.type) {
    case 'init':
      M = await TavrelinModule({ wasmBinary: msg.wasm });
      chunkPtr = M._malloc(CHUNK);
      break;
    case 'run':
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
