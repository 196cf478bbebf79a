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

function streamFor(entry) {
  const { port } = entry;
  return new ReadableStream({
    start(controller) {
      port.onmessage = (e) => {
        const msg = e.data;
        if (msg.type === 'chunk') controller.enqueue(new Uint8Array(msg.bytes));
        else if (msg.type === 'end') { controller.close(); port.close(); }
        // An error, not an end: the browser marks the download failed and keeps no file.
        else if (msg.type === 'abort') { controller.error(new Error('cancelled')); port.close(); }
      };
    },
    pull() { port.postMessage({ type: 'pull' }); },
    cancel() {
      // The browser ended the download (the user, a full disk): the page must hear of it.
      port.postMessage({ type: 'ended' });
      port.close();
    },
  }, new CountQueuingStrategy({ highWaterMark: 4 }));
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
