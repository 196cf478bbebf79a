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

// The keystream of one encryption, as the page's worker splits it: the first bytes up to a row
// through the coder, then each worker's chains on their own (tv_draws) and their bytes mixed
// back in (tv_mix), chunk by chunk at random cuts, against the coder alone.
test('the keystream split over workers equals the coder\'s, for any split and any cuts', async () => {
  const m = await load();
  const pass = 'a passphrase';
  const begin = (stamp) => {
    const p = m._malloc(pass.length * 2);
    for (let i = 0; i < pass.length; ++i) m.HEAPU16[(p >> 1) + i] = pass.charCodeAt(i);
    m._tv_begin_encrypt(p, pass.length, stamp);
    m._free(p);
  };
  let seed = 12345;
  const rand = (n) => { seed = (seed * 1103515245 + 12345) >>> 0; return (seed >>> 8) % n; };
  const size = 200003;
  const data = m._malloc(size);
  const bank = m._malloc(36);
  for (const stamp of [1, 77, 1 << 30, -5]) {
    for (const group of [1, 2, 4, 8]) {
      for (const head of [0, 3, 8, 13]) {
        const workers = 8 / group;
        const plain = Uint8Array.from({ length: size }, () => rand(256));
        begin(stamp);
        m.HEAPU8.set(plain, data);
        m._tv_transform(data, size);
        const want = m.HEAPU8.slice(data, data + size);
        begin(stamp);
        m.HEAPU8.set(plain, data);
        // Bytes through the coder until the next draw comes from chain 0, and some rows more.
        m._tv_transform(data, head);
        assert.equal(m._tv_keystream_bank(bank), 1);
        const next = m.HEAPU32[(bank >> 2) + 8];
        const lead = head + ((8 - next) & 7);
        m._tv_transform(data + head, lead - head);
        assert.equal(m._tv_keystream_bank(bank), 1);
        assert.equal(m.HEAPU32[(bank >> 2) + 8], 0);
        // Each worker's draws for the whole rest, in a buffer of its own.
        const steps = Math.ceil((size - lead) / 8) + 1;
        const draws = [];
        for (let w = 0; w < workers; ++w) {
          const chains = m._malloc(4 * group);
          m.HEAPU32.set(m.HEAPU32.subarray((bank >> 2) + w * group, (bank >> 2) + (w + 1) * group), chains >> 2);
          const out = m._malloc(steps * group);
          m._tv_draws(chains, group, out, steps);
          draws.push(m.HEAPU8.slice(out, out + steps * group));
          m._free(out);
          m._free(chains);
        }
        const used = new Array(workers).fill(0);
        const stride = 8192 * group + 16;
        const slots = m._malloc(stride * workers);
        for (let at = lead; at < size;) {
          const n = Math.min(size - at, 1 + rand(16384));
          const phase = (at - lead) & 7;
          // What each worker's chains give to these n bytes, in order.
          for (let w = 0; w < workers; ++w) {
            let k = 0;
            for (let j = 0; j < n; ++j) if ((((phase + j) & 7) / group | 0) === w) ++k;
            m.HEAPU8.set(draws[w].subarray(used[w], used[w] + k), slots + w * stride);
            used[w] += k;
          }
          m._tv_mix(data + at, n, phase, group, slots, stride);
          at += n;
        }
        m._free(slots);
        assert.deepEqual(m.HEAPU8.slice(data, data + size), want, `stamp ${stamp}, group ${group}, head ${head}`);
        m._tv_end();
      }
    }
  }
});
