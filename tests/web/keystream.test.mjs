// The module's own keystream form (WebAssembly SIMD), in node: every state through its step
// against the plain step, and whole keystreams cut into random calls against the reference.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';
import { webBuild } from './harness.mjs';

const core = join(webBuild, 'tavrelin-core.js');
const load = () => createRequire(import.meta.url)(core)({
  wasmBinary: readFileSync(core.replace(/\.js$/, '.wasm')),
});

test('the SIMD step equals the plain step on every state', async () => {
  const m = await load();
  assert.equal(m._tv_keystream_simd(), 1, 'the module is built with its SIMD form');
  const span = 1 << 26;
  for (let first = 0; first < 2 ** 31; first += span) {
    assert.equal(m._tv_check_steps(first, span), 0, `states from ${first}`);
  }
});

test('the SIMD keystream equals the reference, however it is cut', async () => {
  const m = await load();
  for (const seed of [1, 2, 3, 77, 2024]) assert.equal(m._tv_check_keystream(seed, 400), 0, `seed ${seed}`);
});
