// The installed page's service worker: keeps the page for offline use, and answers the page's
// downloads with the bytes its worker streams through a message port, so that a result of any
// size goes to the browser's downloads without being held anywhere on the way.
'use strict';

const CACHE = 'tavrelin-{{version}}-{{hash}}';
const FILES = ['./', 'index.html', 'manifest.webmanifest', 'icon.svg'];
// A download that the browser has not asked for by then is not coming (it was blocked).
const UNCLAIMED_MS = 60000;

const downloads = new Map();

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil((async () => {
    for (const key of await caches.keys()) if (key !== CACHE) await caches.delete(key);
    await self.clients.claim();
  })());
});

self.addEventListener('message', (e) => {
  const msg = e.data;
  if (msg?.type !== 'download') return;
  const port = e.ports[0];
  const entry = { port, name: msg.name, size: msg.size };
  downloads.set(msg.id, entry);
  entry.timer = setTimeout(() => {
    if (!downloads.delete(msg.id)) return;
    port.postMessage({ type: 'ended' });
    port.close();
  }, UNCLAIMED_MS);
  port.postMessage({ type: 'registered' });
});

// The download's body: the chunks the worker sends, handed to the browser one read at a time
// (a stream of no queue of its own, so that a read asked for is a chunk the browser has taken).
// Each chunk taken is a chunk more the worker may send. After the worker's end, the browser's
// next read finds the stream closed: only then has the browser read the whole body, and only
// then is the download done ('drained'); a download the browser refuses or cancels before that
// ends it ('ended'), and the page reports that file failed.
function streamFor(entry) {
  const { port } = entry;
  const chunks = [];
  let last = false;
  let asked = false;
  const answer = (controller) => {
    if (chunks.length) {
      controller.enqueue(chunks.shift());
      port.postMessage({ type: 'pull' });
    } else if (last) {
      controller.close();
      port.postMessage({ type: 'drained' });
      port.close();
    } else {
      return false;
    }
    return true;
  };
  return new ReadableStream({
    start(controller) {
      port.onmessage = (e) => {
        const msg = e.data;
        if (msg.type === 'chunk') chunks.push(new Uint8Array(msg.bytes));
        else if (msg.type === 'end') last = true;
        else if (msg.type === 'abort') {
          // An error, not an end: the browser marks the download failed and keeps no file.
          chunks.length = 0;
          controller.error(new Error('cancelled'));
          port.close();
          return;
        }
        if (asked && answer(controller)) asked = false;
      };
    },
    pull(controller) { asked = !answer(controller); },
    cancel() {
      // The browser ended the download (refused it, the user, a full disk): the page must hear of it.
      chunks.length = 0;
      port.postMessage({ type: 'ended' });
      port.close();
    },
  }, { highWaterMark: 0 });
}

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  const scope = new URL(self.registration.scope);
  if (url.origin === scope.origin && url.pathname.startsWith(scope.pathname + 'download/')) {
    const id = url.pathname.slice(scope.pathname.length + 'download/'.length).split('/')[0];
    const entry = downloads.get(id);
    if (!entry) { e.respondWith(new Response(null, { status: 404 })); return; }
    downloads.delete(id);
    clearTimeout(entry.timer);
    const name = encodeURIComponent(entry.name);
    e.respondWith(new Response(streamFor(entry), {
      headers: {
        'Content-Type': 'application/octet-stream',
        'Content-Length': String(entry.size),
        'Content-Disposition': `attachment; filename*=UTF-8''${name}`,
        'Cache-Control': 'no-store',
      },
    }));
    return;
  }
  if (e.request.method !== 'GET' || url.origin !== scope.origin) return;
  e.respondWith(caches.match(e.request, { ignoreSearch: true }).then((hit) => hit || fetch(e.request)));
});
