#!/usr/bin/env node
// Backup benchmark: how long a backup of 100 000 items takes and how large it is, and how much a
// backup running meanwhile slows concurrent creates (A/B in one run, same server, same data).
//
//   node bench/backup.mjs [--server PATH] [--items N] [--seconds S] [--concurrency C]
//
// Loopback only. Uses the release build by default (cmake --preset release, target zano-server).

import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { randomBytes } from 'node:crypto';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = Object.fromEntries(
    process.argv.slice(2).reduce((pairs, arg, i, all) => (arg.startsWith('--') ? [...pairs, [arg.slice(2), all[i + 1]]] : pairs), []),
);
const server = args.server ?? path.join(root, 'build/release/server/zano-server');
const itemCount = Number(args.items ?? 100_000);
const seconds = Number(args.seconds ?? 10);
const concurrency = Number(args.concurrency ?? 32);

const dir = mkdtempSync(path.join(tmpdir(), 'zano-backup-bench-'));
const password = randomBytes(24).toString('hex');
execFileSync(server, ['admin', 'upsert', 'bench@example.com', '-', '--dir', dir], { input: `${password}\n` });
const child = spawn(server, ['serve', '--http', '127.0.0.1:0', '--dir', dir], { stdio: ['ignore', 'pipe', 'inherit'] });
const base = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
        out += chunk;
        const match = /Server started at (http:\/\/\S+)/.exec(out);
        if (match) resolve(match[1]);
    });
    child.once('exit', () => reject(new Error('zano-server exited')));
});

async function call(method, route, body, token) {
    const response = await fetch(base + route, {
        method,
        headers: { 'content-type': 'application/json', ...(token ? { authorization: token } : {}) },
        body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (response.status >= 400) throw new Error(`${method} ${route}: ${response.status} ${text}`);
    return text ? JSON.parse(text) : null;
}

const { token } = await call('POST', '/api/admins/auth-with-password', { identity: 'bench@example.com', password });
const item = (i) => ({
    name: `Item ${i}`,
    business_id: 'biz-bench',
    branch_id: `branch-${i % 7}`,
    price: (i % 1000) + 0.5,
    cost_price: (i % 700) + 0.25,
    stock_qty: i % 250,
    barcode: `BC${1_000_000 + i}`,
    category: `category ${i % 12}`,
    item_type: 'regular',
});

let next = 0;
await Promise.all(
    Array.from({ length: 64 }, async () => {
        while (next < itemCount) await call('POST', '/api/collections/items/records', item(next++), token);
    }),
);

// Creates for `seconds` from `concurrency` workers; returns creates per second.
async function createRate(label) {
    let done = 0;
    let n = 0;
    const end = Date.now() + seconds * 1000;
    await Promise.all(
        Array.from({ length: concurrency }, async () => {
            while (Date.now() < end) {
                await call('POST', '/api/collections/items/records', item(10_000_000 + label * 1_000_000 + n++), token);
                done += 1;
            }
        }),
    );
    return done / seconds;
}

const timings = [];
for (let i = 0; i < 3; i += 1) {
    const started = performance.now();
    await call('POST', '/api/backups', { name: `quiet-${i}.zip` }, token);
    timings.push(performance.now() - started);
}
timings.sort((a, b) => a - b);
const size = statSync(path.join(dir, 'backups', 'quiet-1.zip')).size;
const databaseSize = statSync(path.join(dir, 'data.db')).size;

const quietRate = await createRate(1);
let backupsDuring = 0;
let stop = false;
const backupLoop = (async () => {
    while (!stop) {
        await call('POST', '/api/backups', { name: `busy-${backupsDuring}.zip` }, token);
        backupsDuring += 1;
    }
})();
const busyRate = await createRate(2);
stop = true;
await backupLoop;

child.kill('SIGTERM');
await new Promise((resolve) => child.once('exit', resolve));
rmSync(dir, { recursive: true, force: true });

const mib = (bytes) => (bytes / 1024 / 1024).toFixed(1);
console.log(`| items | backup time (median of 3, min–max) | archive size | database size |`);
console.log(`|---:|---:|---:|---:|`);
console.log(`| ${itemCount} | ${(timings[1] / 1000).toFixed(2)} s (${(timings[0] / 1000).toFixed(2)}–${(timings[2] / 1000).toFixed(2)}) | ${mib(size)} MiB | ${mib(databaseSize)} MiB |`);
console.log();
console.log(`| creates, ${concurrency} workers, ${seconds} s | creates/s |`);
console.log(`|---|---:|`);
console.log(`| no backup running (A) | ${quietRate.toFixed(0)} |`);
console.log(`| backups back to back (B, ${backupsDuring} taken) | ${busyRate.toFixed(0)} |`);
console.log(`| slowdown | ${((1 - busyRate / quietRate) * 100).toFixed(0)} % |`);
