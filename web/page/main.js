// The page's thread: the list, the passphrase, the questions and the summary. The bytes go
// through the worker; the rules and every text come from the module (the engine and the dialog's
// texts compiled to WebAssembly).
'use strict';

const $ = (id) => document.getElementById(id);

// The module on this thread: texts and rules only, never a passphrase's keystream.
class Core {
  constructor(m) {
    this.m = m;
    this.scratch = m._malloc(4096);
  }
  out(length) { return length < 0 ? '' : this.m.UTF16ToString(this.m._tv_out(), length * 2); }
  withUtf8(text, fn) {
    const n = this.m.lengthBytesUTF8(text) + 1;
    const p = n <= 4096 ? this.scratch : this.m._malloc(n);
    this.m.stringToUTF8(text, p, n);
    try { return fn(p); } finally { if (p !== this.scratch) this.m._free(p); }
  }
  withUtf16(text, fn) {
    const p = this.m._malloc(text.length * 2 + 2);
    const view = new Uint16Array(this.m.HEAPU8.buffer, p, text.length);
    for (let i = 0; i < text.length; ++i) view[i] = text.charCodeAt(i);
    try { return fn(p, text.length); } finally {
      new Uint16Array(this.m.HEAPU8.buffer, p, text.length).fill(0);
      this.m._free(p);
      this.m._tv_out_wipe();
    }
  }
  text(name) { return this.withUtf8(name, (p) => this.out(this.m._tv_text(p))); }
  decrypts(name) { return this.withUtf8(name, (p) => this.m._tv_decrypts(p) === 1); }
  outputName(name) { return this.withUtf8(name, (p) => this.out(this.m._tv_output_name(p))); }
  weakQuestion(passphrase) {
    return this.withUtf16(passphrase, (p, n) => (this.m._tv_weakness(p, n) ? this.out(out16(this.m)) : ''));
  }
  lineBreakCut(text, cursor) {
    return this.withUtf16(text, (p, n) => {
      const from = this.m._tv_line_break_cut(p, n, cursor);
      return from < 0 ? null : { from, length: this.m._tv_cut_length() };
    });
  }
  progressTitle(names) {
    this.m._tv_entries_clear();
    for (const name of names) this.withUtf8(name, (p) => this.m._tv_entry_add(p));
    return this.out(this.m._tv_progress_title());
  }
  progressLabel(index, count, name, done, total) {
    return this.withUtf8(name, (p) => this.out(this.m._tv_progress_label(index, count, p, done, total)));
  }
  summary(outcomes) {
    this.m._tv_outcomes_clear();
    for (const o of outcomes) {
      this.withUtf8(o.name, (p) => {
        const words = [o.status, o.kind || '', o.detail || ''].map((w) => {
          const n = this.m.lengthBytesUTF8(w) + 1;
          const q = this.m._malloc(n);
          this.m.stringToUTF8(w, q, n);
          return q;
        });
        this.m._tv_outcome_add(p, words[0], o.error || 0, words[1], words[2]);
        for (const q of words) this.m._free(q);
      });
    }
    const tone = this.m._tv_summary();
    const title = this.out(out16(this.m));
    return tone < 0 ? null : { warning: tone === 1, title, text: this.out(this.m._tv_summary_text()) };
  }
}

// The length of what the module's last call left in Out().
function out16(m) {
  const p = m._tv_out() >> 1;
  const heap = new Uint16Array(m.HEAPU8.buffer);
  let end = p;
  while (heap[end] !== 0) ++end;
  return end - p;
}

function wasmBytes() {
  const text = atob(TAVRELIN_WASM);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// Where results go: a folder the user chose (File System Access), a download streamed through the
// service worker, or a Blob download (small files, or a page opened from disk).
function downloadsStream() {
  return location.protocol.startsWith('http') && !!navigator.serviceWorker?.controller;
}

// stage: true stages large results in the private file system even where they could stream
// (see worker.js, openSink).
const state = { entries: [], busy: false, folder: null, worker: null, core: null, run: null, stage: false };

function showList() {
  const list = $('list');
  list.replaceChildren();
  for (const e of state.entries) {
    const li = document.createElement('li');
    li.textContent = e.file.name;
    const out = document.createElement('span');
    out.className = 'out';
    out.textContent = '→ ' + state.core.outputName(e.file.name);
    li.append(out);
    list.append(li);
  }
  $('clear').disabled = state.busy || state.entries.length === 0;
}

function addFiles(files) {
  if (state.busy) return;
  const seen = new Set(state.entries.map((e) => e.file));
  for (const file of files) if (!seen.has(file)) state.entries.push({ file });
  showList();
}

function ask(question) {
  return new Promise((resolve) => {
    $('question-text').textContent = question;
    const dialog = $('question');
    const done = (answer) => {
      $('yes').onclick = $('no').onclick = null;
      dialog.onclose = null;
      if (dialog.open) dialog.close();
      resolve(answer);
    };
    $('yes').onclick = () => done(true);
    $('no').onclick = () => done(false);
    dialog.onclose = () => done(false);
    dialog.showModal();
    $('no').focus();
  });
}

function showSummary(summary) {
  $('summary-title').textContent = summary.title;
  $('summary-text').textContent = summary.text;
  $('summary').dataset.tone = summary.warning ? 'warning' : 'information';
  $('summary').showModal();
  $('ok').focus();
}

function setBusy(busy) {
  state.busy = busy;
  $('action').disabled = busy;
  $('files').disabled = busy;
  $('folder').disabled = busy;
  $('progress').hidden = !busy;
  $('clear').disabled = busy || state.entries.length === 0;
}

function onProgress(msg) {
  const run = state.run;
  if (!run) return;
  const job = run.jobs[msg.index];
  $('progress-label').textContent =
    state.core.progressLabel(msg.index, run.jobs.length, job.name, msg.done, msg.total);
  $('file-progress').value = msg.total ? Math.floor((msg.done / msg.total) * 1000) : 1000;
  const all = run.total || 1;
  $('batch-progress').value = Math.floor(((run.before[msg.index] + msg.done) / all) * 1000);
}

// A download of one output: a link the browser follows, for a Blob or the service worker's URL.
function download(url, name) {
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
}

// The service worker's side of a streamed download: it answers `url` with what the worker
// sends through the port.
function openStream(name, size) {
  const channel = new MessageChannel();
  const id = crypto.randomUUID();
  const url = new URL(`download/${id}/${encodeURIComponent(name)}`, location.href).href;
  return new Promise((resolve) => {
    channel.port1.onmessage = (e) => {
      if (e.data.type !== 'registered') return;
      channel.port1.onmessage = null;
      resolve({ url, port: channel.port1 });
    };
    navigator.serviceWorker.controller.postMessage(
      { type: 'download', id, name, size }, [channel.port2]);
  });
}

async function onWorkerMessage(e) {
  const msg = e.data;
  const run = state.run;
  switch (msg.type) {
    case 'progress':
      onProgress(msg);
      break;
    case 'open-stream': {
      // The worker asks for a download stream for one output; the port goes to it.
      const s = await openStream(msg.name, msg.size);
      state.worker.postMessage({ type: 'stream', port: s.port }, [s.port]);
      // A navigation, not a link with `download`: only a navigation reaches the service worker.
      const frame = document.createElement('iframe');
      frame.hidden = true;
      frame.src = s.url;
      document.body.append(frame);
      setTimeout(() => frame.remove(), 60000);
      break;
    }
    case 'blob': {
      // Of no type the browser would name it: a name without an extension would get ".txt".
      const url = URL.createObjectURL(new Blob([msg.blob], { type: 'application/octet-stream' }));
      download(url, msg.name);
      // The link has been followed by now; a revoked URL frees the Blob once it is saved. A
      // staged file can go too: the download has its file open, or it never started. Decrypted
      // plain text goes as soon as the download has surely opened it (see STAGED_PLAIN_MS).
      setTimeout(() => {
        URL.revokeObjectURL(url);
        if (msg.staged) removeStaged(msg.staged);
      }, msg.plain ? STAGED_PLAIN_MS : STAGED_MS);
      break;
    }
    case 'notice':
      $('status').textContent = state.core.text(msg.text);
      break;
    case 'done': {
      run.resolve(msg.outcomes);
      break;
    }
  }
}

// How long a staged result stays after its download began. The browser's download opens the
// staged file within moments of the click and reads it through to its end, the file removed
// meanwhile or not; the page learns nothing of that, so a margin for a busy machine. Encrypted
// results (no secret in them) keep a wide one, decrypted plain text the least that is safe.
const STAGED_MS = 60000;
const STAGED_PLAIN_MS = 3000;

// Four helpers with two of the keystream's eight chains each.
const DRAW_HELPERS = 4;

// Results staged in the origin's private file system (worker.js, StagedSink) for their download
// carry the name of their tab, which holds a lock of that name while it is open.
const TAB = crypto.randomUUID();

// The folder of staged files; the worker makes it when it stages the first.
async function staging() {
  return (await navigator.storage.getDirectory()).getDirectoryHandle('outgoing');
}

async function removeStaged(name) {
  try { await (await staging()).removeEntry(name); } catch { /* gone, or still open: next time */ }
}

// Staged files of tabs that are no longer open: a tab closed before its downloads had them, or a
// removal that failed.
async function removeLeftovers() {
  if (!navigator.storage?.getDirectory || !navigator.locks) return;
  try {
    await new Promise((resolve) => {
      navigator.locks.request(`tavrelin-tab-${TAB}`, () => { resolve(); return new Promise(() => {}); });
    });
    const held = new Set((await navigator.locks.query()).held.map((l) => l.name));
    for await (const name of (await staging()).keys()) {
      if (!held.has(`tavrelin-tab-${name.slice(0, 36)}`)) await removeStaged(name);
    }
  } catch { /* no private file system here, or nothing staged yet */ }
}

async function action() {
  const passphrase = $('passphrase').value;
  if (state.busy || passphrase === '' || state.entries.length === 0) return;
  const jobs = state.entries.map((e) => ({
    file: e.file, name: e.file.name, output: state.core.outputName(e.file.name),
    decrypt: state.core.decrypts(e.file.name),
  }));
  if (jobs.some((j) => !j.decrypt)) {
    const question = state.core.weakQuestion(passphrase);
    if (question && !(await ask(question))) return;
  }
  $('progress-title').textContent = state.core.progressTitle(jobs.map((j) => j.name));
  setBusy(true);
  $('status').textContent = '';
  // Judged before the run, as the desktop plans its batch: an output of no name (the input
  // ".cypher"), and in a chosen folder an output an earlier file of the batch makes.
  const refused = jobs.map(() => null);
  const made = new Set();
  for (const [i, j] of jobs.entries()) {
    if (j.output === '') refused[i] = { status: 'NoOutputName' };
    else if (state.folder && made.has(j.output)) refused[i] = { status: 'OutputTwice' };
    else made.add(j.output);
  }
  const runJobs = jobs.filter((_, i) => !refused[i]);
  const before = [];
  let total = 0;
  for (const j of runJobs) { before.push(total); total += j.file.size; }
  const ran = await new Promise((resolve) => {
    state.run = { jobs: runJobs, before, total, resolve };
    state.worker.postMessage({
      type: 'run', passphrase,
      jobs: runJobs.map(({ file, output, decrypt }) => ({ file, output, decrypt })),
      sink: state.folder ? 'folder' : downloadsStream() ? 'stream' : 'blob',
      folder: state.folder, tab: TAB, stage: state.stage,
    });
  });
  state.run = null;
  let next = 0;
  const outcomes = refused.map((r) => r || ran[next++]);
  setBusy(false);
  window.tavrelinLastOutcomes = outcomes.map((o, i) => ({ ...o, name: jobs[i].name }));
  const summary = state.core.summary(window.tavrelinLastOutcomes);
  if (summary && outcomes.some((o) => o.kind === 'TooManyDownloads')) {
    summary.text += '\n\n' + state.core.text('kTooManyDownloads');
  }
  // Downloads whose end the page cannot see (a Blob's, a staged file's): no more is claimed for
  // them than that the browser has them.
  const handed = window.tavrelinLastOutcomes.filter((o) => o.handed).map((o) => o.name);
  if (summary && handed.length) {
    summary.text += '\n\n' + state.core.text('kHandedToDownloads') + '\n' + handed.join('\n');
  }
  if (summary) showSummary(summary);
  else if (handed.length) $('status').textContent = state.core.text('kHandedToDownloads');
  else $('status').textContent = state.core.text('kDone');
  document.documentElement.dataset.runs = String(Number(document.documentElement.dataset.runs || 0) + 1);
}

async function chooseFolder() {
  try {
    state.folder = await window.showDirectoryPicker({ mode: 'readwrite', id: 'tavrelin' });
    $('folder-state').textContent = state.core.text('kFolderChosen') + state.folder.name;
  } catch {
    // The user closed the picker: the choice stays as it was.
  }
}

async function start() {
  const bytes = wasmBytes();
  state.core = new Core(await TavrelinModule({ wasmBinary: bytes }));
  const source = document.getElementById('tavrelin-worker').textContent;
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  state.worker = new Worker(url, { name: 'tavrelin' });
  state.worker.onmessage = onWorkerMessage;
  // Helpers that draw the keystream's chains for the worker (worker.js, DrawPool), where the
  // device has the cores for them.
  const draws = [];
  for (let i = 0; i < (navigator.hardwareConcurrency >= 4 ? DRAW_HELPERS : 0); ++i) {
    const helper = new Worker(url, { name: 'tavrelin-draws' });
    const channel = new MessageChannel();
    helper.postMessage({ type: 'init', wasm: bytes.slice() });
    helper.postMessage({ type: 'helper', port: channel.port2 }, [channel.port2]);
    draws.push(channel.port1);
  }
  state.worker.postMessage({ type: 'init', wasm: bytes, draws }, [bytes.buffer, ...draws]);

  $('files').addEventListener('change', () => { addFiles($('files').files); $('files').value = ''; });
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    // Text dropped into the passphrase box goes in as the box takes it (see putText).
    if (e.target === $('passphrase') && !e.dataTransfer.files.length) return;
    e.preventDefault();
    drop.classList.remove('over');
    const files = [];
    const items = e.dataTransfer.items ? [...e.dataTransfer.items] : [];
    for (const [i, f] of [...e.dataTransfer.files].entries()) {
      // A dropped folder is not a file to process.
      if (items[i]?.webkitGetAsEntry?.()?.isDirectory) continue;
      files.push(f);
    }
    addFiles(files);
  });
  $('clear').addEventListener('click', () => { state.entries = []; showList(); });
  $('form').addEventListener('submit', (e) => { e.preventDefault(); action(); });
  $('cancel').addEventListener('click', () => state.worker.postMessage({ type: 'cancel' }));
  $('ok').addEventListener('click', () => $('summary').close());
  // As in the dialog: text put into the passphrase box (pasted, dropped) keeps only its first
  // line. The box itself would join the lines, so the text is judged before it goes in.
  const putText = (e, text) => {
    const box = $('passphrase');
    const start = box.selectionStart;
    const value = box.value.slice(0, start) + text + box.value.slice(box.selectionEnd);
    const cut = state.core.lineBreakCut(value, start + text.length);
    if (!cut) return;  // no line break: the browser puts it in as usual
    e.preventDefault();
    e.stopPropagation();
    box.value = value.slice(0, cut.from) + value.slice(cut.from + cut.length);
    box.setSelectionRange(cut.from, cut.from);
  };
  $('passphrase').addEventListener('paste', (e) => putText(e, e.clipboardData.getData('text/plain')));
  $('passphrase').addEventListener('drop', (e) => {
    const text = e.dataTransfer.getData('text/plain');
    if (text) putText(e, text);
  });
  if ('showDirectoryPicker' in window) {
    $('folder').hidden = false;
    $('folder').addEventListener('click', chooseFolder);
  }
  window.addEventListener('beforeunload', (e) => { if (state.busy) e.preventDefault(); });
  showList();
  removeLeftovers().then(() => { document.documentElement.dataset.tidied = '1'; });
  document.documentElement.dataset.ready = '1';
}

start();

if (TAVRELIN_APP && 'serviceWorker' in navigator && location.protocol.startsWith('http')) {
  navigator.serviceWorker.register('sw.js');
}
