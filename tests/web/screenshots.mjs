// The page's screenshots at a phone's and a desktop's width, with a few sample files listed:
// for README (script/screenshot-web) and for the test that checks that the page fits both.
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import * as h from './harness.mjs';

export const WIDTHS = { phone: { width: 390, height: 844 }, desktop: { width: 1280, height: 800 } };

// Returns, per width, the PNG and what the check needs: whether anything is wider than the
// window, and where the controls are.
export async function shoot(context, dir) {
  const names = ['Angebot 2026.pdf', 'Fotos Sommer.zip', 'Steuer.xlsx.cypher', 'notes.txt'];
  const files = names.map((n) => { const p = join(dir, n); writeFileSync(p, n); return p; });
  const out = {};
  for (const [name, viewport] of Object.entries(WIDTHS)) {
    const page = await h.openPage(context);
    await page.setViewportSize(viewport);
    await page.setInputFiles('input[type=file]', files);
    await page.getByLabel('Passphrase:').fill('eine lange Passphrase');
    const layout = await page.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
      return { overflow: document.documentElement.scrollWidth > window.innerWidth,
               width: window.innerWidth, passphrase: box('passphrase'), action: box('action'),
               files: box('files') };
    });
    out[name] = { png: await page.screenshot({ fullPage: true }), layout };
    await page.close();
  }
  return out;
}

// node screenshots.mjs OUT_DIR: writes screenshot-web-phone.png and screenshot-web-desktop.png.
if (import.meta.url === `file://${process.argv[1]}`) {
  const context = await h.launch(null);
  try {
    const shots = await shoot(context, h.scratch(null));
    for (const [name, s] of Object.entries(shots)) {
      writeFileSync(join(process.argv[2], `screenshot-web-${name}.png`), s.png);
    }
  } finally {
    await context.close();
  }
}
