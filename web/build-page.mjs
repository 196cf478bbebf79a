// Makes the page from the module and web/page/: tavrelin.html, one file with everything in it
// (for opening from disk), and app/, the same page as an installable web app with its manifest
// and service worker. The page's fixed texts are the module's own (the dialog's texts), put in
// here; a Content-Security-Policy with the hashes of the inline script and style allows nothing
// else, and no connection at all.
//   node build-page.mjs CORE.js PAGE_DIR OUT_DIR VERSION
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';

const [coreJs, pageDir, outDir, version] = process.argv.slice(2);
const root = resolve(pageDir, '..', '..');
const glue = readFileSync(coreJs, 'utf8');
const wasm = readFileSync(coreJs.replace(/\.js$/, '.wasm'));
const read = (name) => readFileSync(join(pageDir, name), 'utf8');

const core = await createRequire(resolve(coreJs))(resolve(coreJs))({ wasmBinary: wasm });
function text(name) {
  const p = core._malloc(256);
  core.stringToUTF8(name, p, 256);
  const length = core._tv_text(p);
  core._free(p);
  if (length < 0) throw new Error(`no text named ${name}`);
  return core.UTF16ToString(core._tv_out(), length * 2);
}

const escapeHtml = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
// An ampersand marks the access key, as in the dialog's texts: the label without it, the key after it.
const label = (s) => s.replace(/&(.)/g, '$1');
const accessKey = (s) => (s.match(/&(.)/)?.[1] ?? '').toLowerCase();

function fill(template, extra) {
  return template.replace(/\{\{(?:(label|key):)?(\w+)\}\}/g, (_, form, name) => {
    if (!form && name in extra) return extra[name];
    const t = text(name);
    if (form === 'label') return escapeHtml(label(t));
    if (form === 'key') return escapeHtml(accessKey(t));
    return escapeHtml(t);
  });
}

// Inline text must not end its element early.
function inline(source) {
  if (/<\/script|<!--/i.test(source)) throw new Error('inline script holds </script or <!--');
  return source;
}
const sha = (s) => `'sha256-${createHash('sha256').update(s, 'utf8').digest('base64')}'`;

const style = read('style.css');
const icon = readFileSync(join(root, 'packaging', 'tavrelin.svg'), 'utf8');
const workerSource = inline(`${glue}\n${read('worker.js')}`);

function page(app) {
  const main = inline(`${glue}\nconst TAVRELIN_WASM = "${wasm.toString('base64')}";\n` +
                      `const TAVRELIN_APP = ${app};\n${read('main.js')}`);
  const csp = [
    "default-src 'none'",
    `script-src ${sha(main)} 'wasm-unsafe-eval'`,
    `style-src ${sha(style)}`,
    app ? "img-src 'self'" : 'img-src data:',
    app ? "worker-src 'self' blob:" : 'worker-src blob:',
    // The service worker's streamed downloads are navigations of a hidden frame.
    app ? "frame-src 'self'" : null,
    app ? "manifest-src 'self'" : null,
    "connect-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
    "object-src 'none'",
  ].filter(Boolean).join('; ');
  const head = app
    ? '<link rel="manifest" href="manifest.webmanifest">\n<link rel="icon" href="icon.svg" type="image/svg+xml">'
    : `<link rel="icon" href="data:image/svg+xml,${encodeURIComponent(icon)}">`;
  const scripts = `<script type="text/plain" id="tavrelin-worker">${workerSource}</script>\n` +
                  `<script>${main}</script>`;
  return fill(read('index.html'), { csp: escapeHtml(csp), head, style, scripts });
}

mkdirSync(join(outDir, 'app'), { recursive: true });
writeFileSync(join(outDir, 'tavrelin.html'), page(false));
const index = page(true);
writeFileSync(join(outDir, 'app', 'index.html'), index);
const hash = createHash('sha256').update(index).digest('hex').slice(0, 12);
writeFileSync(join(outDir, 'app', 'sw.js'), read('sw.js').replace('{{version}}', version).replace('{{hash}}', hash));
writeFileSync(join(outDir, 'app', 'manifest.webmanifest'), fill(read('manifest.webmanifest'), {}));
writeFileSync(join(outDir, 'app', 'icon.svg'), icon);
