#!/usr/bin/env node
// Hostile-load benchmark: how long GET /api/health takes while cheap but heavy requests hammer the
// server, how long a write takes with many subscriptions open, and how much memory a reader that
// never reads costs. Each scenario runs on a fresh server so its memory figures are its own.
//
//   node bench/hostile.mjs [--server PATH] [--only N,N...]
//
// Loopback only. Uses the release build by default (cmake --preset release, target zano-server).

import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { randomBytes } from 'node:crypto';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = Object.fromEntries(
    process.argv.slice(2).reduce((pairs, arg, i, all) => (arg.startsWith('--') ? [...pairs, [arg.slice(2), all[i + 1]]] : pairs), []),
);
const serverBinary = args.server ?? path.join(root, 'build/release/server/zano-server');
// --only 5,7 runs those scenarios alone.
const wanted = (n) => !args.only || args.only.split(',').map(Number).includes(n);

async function startServer() {
    const dir = mkdtempSync(path.join(tmpdir(), 'zano-hostile-bench-'));
    const password = randomBytes(24).toString('hex');
    execFileSync(serverBinary, ['admin', 'upsert', 'bench@example.com', '-', '--dir', dir], { input: `${password}\n` });
    const child = spawn(serverBinary, ['serve', '--http', '127.0.0.1:0', '--dir', dir], { stdio: ['ignore', 'pipe', 'inherit'] });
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
    const port = Number(new URL(base).port);
    const { token } = await (
        await fetch(base + '/api/admins/auth-with-password', {
            method: 'POST',
            headers: { 'content-type': 'application/json' },
            body: JSON.stringify({ identity: 'bench@example.com', password }),
        })
    ).json();
    const memory = (key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1]) / 1024;
    const stop = async () => {
        child.kill('SIGTERM');
        await new Promise((resolve) => child.once('exit', resolve));
        rmSync(dir, { recursive: true, force: true });
    };
    return { base, port, token, memory, stop, dir };
}

const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((p / 100) * values.length))];

// One health check on a connection of its own (never queued behind the attack's requests).
function health(server) {
    return new Promise((resolve, reject) => {
        http.get({ host: '127.0.0.1', port: server.port, path: '/api/health', agent: false }, (response) => {
            response.resume();
            response.once('end', resolve);
        }).once('error', reject);
    });
}

// Health latencies sampled every 20 ms until `done` settles.
async function healthWhile(server, done) {
    const samples = [];
    let finished = false;
    done.finally(() => (finished = true));
    while (!finished) {
        const start = process.hrtime.bigint();
        await health(server);
        samples.push(ms(start));
        await new Promise((r) => setTimeout(r, 20));
    }
    await done.catch(() => {});
    return samples;
}

function report(name, samples, extra = '') {
    console.log(
        `${name.padEnd(44)} health p50 ${percentile(samples, 50).toFixed(1).padStart(7)} ms  max ${Math.max(...samples).toFixed(1).padStart(7)} ms  (${samples.length} checks) ${extra}`,
    );
}

async function post(server, route, body, contentType = 'application/json', token) {
    try {
        const response = await fetch(server.base + route, {
            method: 'POST',
            headers: { 'content-type': contentType, ...(token ? { authorization: token } : {}) },
            body,
        });
        await response.text();
        return response.status;
    } catch {
        return 0; // closed before the whole body was sent
    }
}

// Sends a POST on a socket of its own and resolves with the status the server answers (0 when it
// closes first): the body goes out in the background, so the bench itself never waits on it.
function rawPost(server, route, body) {
    return new Promise((resolve) => {
        const socket = net.connect(server.port, '127.0.0.1', () => {
            socket.write(`POST ${route} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n`);
            socket.write(body);
        });
        let text = '';
        socket.setEncoding('utf8');
        socket.on('data', (chunk) => (text += chunk));
        socket.on('error', () => {});
        socket.once('close', () => resolve(Number(/^HTTP\/1\.1 (\d+)/.exec(text)?.[1] ?? 0)));
    });
}

// A raw event stream: its client id, and a socket that can stop reading.
function openStream(server) {
    return new Promise((resolve, reject) => {
        const socket = net.connect(server.port, '127.0.0.1', () => socket.write('GET /api/realtime HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'));
        let text = '';
        const onData = (chunk) => {
            text += chunk;
            const match = /id:(\w+)\nevent:PB_CONNECT/.exec(text);
            if (match) {
                socket.off('data', onData);
                resolve({ socket, clientId: match[1], closed: new Promise((r) => socket.once('close', r)) });
            }
        };
        socket.setEncoding('utf8');
        socket.on('data', onData);
        socket.once('error', reject);
    });
}

async function subscribe(server, stream, subscriptions, token) {
    return post(server, '/api/realtime', JSON.stringify({ clientId: stream.clientId, subscriptions }), 'application/json', token);
}

// 1. Four guests send 30 MB bodies to the realtime and sign-in routes.
if (wanted(1)) {
    const server = await startServer();
    const body = Buffer.from('[' + '1,'.repeat(15 * 1024 * 1024 - 1) + '1]');
    const routes = ['/api/realtime', '/api/collections/user/auth-with-password'];
    const statuses = [];
    const attack = Promise.all([0, 1, 2, 3].map(async (i) => statuses.push(await rawPost(server, routes[i % 2], body))));
    const samples = await healthWhile(server, attack);
    report('4 x 30 MB bodies to realtime / sign-in', samples, `answers ${statuses.join(',')}  peak ${server.memory('VmHWM').toFixed(0)} MB`);
    await server.stop();
}

// 2. 24 guests sign in at once (bcrypt cost 10).
if (wanted(2)) {
    const server = await startServer();
    const user = { email: 'cashier@example.com', password: 'cashier-password-1' };
    await post(server, '/api/collections/user/records', JSON.stringify({ ...user, passwordConfirm: user.password }), 'application/json', server.token);
    const attack = Promise.all(
        Array.from({ length: 24 }, () =>
            post(server, '/api/collections/user/auth-with-password', JSON.stringify({ identity: user.email, password: user.password })),
        ),
    );
    const samples = await healthWhile(server, attack);
    report('24 sign-ins at once (bcrypt cost 10)', samples);
    await server.stop();
}

// 3. 100 guest streams with 1 000 distinct filtered topics each, then 50 creates one at a time.
if (wanted(3)) {
    const server = await startServer();
    const streams = [];
    for (let i = 0; i < 100; i++) {
        const stream = await openStream(server);
        const topics = Array.from({ length: 1000 }, (_, t) =>
            `items/*?options=${encodeURIComponent(JSON.stringify({ query: { filter: `name != 'x${i}-${t}'` } }))}`,
        );
        await subscribe(server, stream, topics);
        streams.push(stream);
    }
    const writes = [];
    const attack = (async () => {
        for (let i = 0; i < 50; i++) {
            const start = process.hrtime.bigint();
            await post(server, '/api/collections/items/records', JSON.stringify({ name: `w${i}`, business_id: 'b' }), 'application/json', server.token);
            writes.push(ms(start));
        }
    })();
    const samples = await healthWhile(server, attack);
    report('100 streams x 1 000 topics, 50 creates', samples, `create p50 ${percentile(writes, 50).toFixed(1)} ms p99 ${percentile(writes, 99).toFixed(1)} ms  RSS ${server.memory('VmRSS').toFixed(0)} MB`);
    for (const s of streams) s.socket.destroy();
    await server.stop();
}

// 4. One stream that never reads, 300 creates of 64 KB records.
if (wanted(4)) {
    const server = await startServer();
    const stream = await openStream(server);
    await subscribe(server, stream, ['items/*'], server.token);
    stream.socket.pause();
    const name = 'n'.repeat(64 * 1024);
    const attack = (async () => {
        for (let i = 0; i < 300; i++)
            await post(server, '/api/collections/items/records', JSON.stringify({ name, business_id: 'b' }), 'application/json', server.token);
    })();
    const samples = await healthWhile(server, attack);
    // Give the write deadline time to pass, then read what the kernel holds: a stream the server has
    // closed ends right after (a paused socket never reports the end).
    await new Promise((r) => setTimeout(r, 35_000));
    stream.socket.resume();
    const closedWithin = await Promise.race([stream.closed.then(() => 'closed by the server'), new Promise((r) => setTimeout(() => r('still open'), 5_000))]);
    report('a reader that never reads, 300 x 64 KB', samples, `stream ${closedWithin}  RSS ${server.memory('VmRSS').toFixed(0)} MB  peak ${server.memory('VmHWM').toFixed(0)} MB`);
    stream.socket.destroy();
    await server.stop();
}

// 5. One client guesses passwords: 200 wrong ones for a known e-mail; then one wrong password for
// each of 5 known and 5 unknown e-mails, timed (a fresh identity each, below the address's allowance).
if (wanted(5)) {
    const server = await startServer();
    const password = 'cashier-password-1';
    for (let i = 0; i < 5; i++)
        await post(server, '/api/collections/user/records', JSON.stringify({ email: `known${i}@example.com`, password, passwordConfirm: password }), 'application/json', server.token);
    const timed = async (identity) => {
        const start = process.hrtime.bigint();
        const status = await post(server, '/api/collections/user/auth-with-password', JSON.stringify({ identity, password: 'wrong-password' }));
        return { status, ms: ms(start) };
    };
    const known = [], unknown = [];
    for (let i = 0; i < 5; i++) {
        known.push((await timed(`known${i}@example.com`)).ms);
        unknown.push((await timed(`unknown${i}@example.com`)).ms);
    }
    const statuses = {};
    const started = process.hrtime.bigint();
    const attack = (async () => {
        for (let i = 0; i < 200; i++) {
            const { status } = await timed('known0@example.com');
            statuses[status] = (statuses[status] ?? 0) + 1;
        }
    })();
    const samples = await healthWhile(server, attack);
    report('200 wrong passwords for one e-mail', samples,
        `answers ${JSON.stringify(statuses)} in ${(ms(started) / 1000).toFixed(1)} s; one failure: known p50 ${percentile(known, 50).toFixed(1)} ms, unknown p50 ${percentile(unknown, 50).toFixed(1)} ms`);
    await server.stop();
}

// 6. A batch of 100 password changes, and one create sent while it runs.
if (wanted(6)) {
    const server = await startServer();
    const requests = [];
    for (let i = 0; i < 100; i++) {
        const created = await fetch(server.base + '/api/collections/user/records', {
            method: 'POST',
            headers: { 'content-type': 'application/json', authorization: server.token },
            body: JSON.stringify({ email: `u${i}@example.com`, password: 'old-password-1', passwordConfirm: 'old-password-1' }),
        }).then((r) => r.json());
        requests.push({ method: 'PATCH', url: `/api/collections/user/records/${created.id}`, body: { password: 'new-password-1', passwordConfirm: 'new-password-1' } });
    }
    let createMs = 0;
    const batchStart = process.hrtime.bigint();
    const batch = post(server, '/api/batch', JSON.stringify({ requests }), 'application/json', server.token).then((status) => ({ status, ms: ms(batchStart) }));
    const attack = (async () => {
        await new Promise((r) => setTimeout(r, 200));
        const start = process.hrtime.bigint();
        await post(server, '/api/collections/items/records', JSON.stringify({ name: 'while hashing', business_id: 'b' }), 'application/json', server.token);
        createMs = ms(start);
        return batch;
    })();
    const samples = await healthWhile(server, attack);
    const done = await batch;
    report('batch of 100 password changes', samples, `batch ${done.status} in ${done.ms.toFixed(0)} ms; a create meanwhile ${createMs.toFixed(1)} ms`);
    await server.stop();
}

// 7. An 18 KB batch of 200 empty updates of a record with a 1 MiB field.
if (wanted(7)) {
    const server = await startServer();
    const record = await fetch(server.base + '/api/collections/suppliers/records', {
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: server.token },
        body: JSON.stringify({ business_id: 'b', supplier_name: 'x'.repeat(1 << 20) }),
    }).then((r) => r.json());
    const requests = Array.from({ length: 200 }, () => ({ method: 'PATCH', url: `/api/collections/suppliers/records/${record.id}`, body: {} }));
    let answer = { status: 0, bytes: 0 };
    const attack = (async () => {
        const response = await fetch(server.base + '/api/batch', {
            method: 'POST',
            headers: { 'content-type': 'application/json', authorization: server.token },
            body: JSON.stringify({ requests }),
        });
        answer = { status: response.status, bytes: (await response.arrayBuffer()).byteLength };
    })();
    const samples = await healthWhile(server, attack);
    report('batch of 200 updates of a 1 MiB record', samples, `answer ${answer.status}, ${(answer.bytes / 1024).toFixed(1)} KiB  peak ${server.memory('VmHWM').toFixed(0)} MB`);
    await server.stop();
}

// 8. Three downloads at once of a 200 MiB backup (put in the backups folder directly, so that no upload
// raises the memory high-water mark first).
if (wanted(8)) {
    const server = await startServer();
    const bytes = Buffer.concat([Buffer.from('PK\x03\x04'), randomBytes(200 * 1024 * 1024)]);
    writeFileSync(path.join(server.dir, 'backups', 'large.zip'), bytes, { mode: 0o600 });
    const { token } = await fetch(server.base + '/api/files/token', { method: 'POST', headers: { authorization: server.token } }).then((r) => r.json());
    const before = server.memory('VmHWM');
    const sizes = [];
    // Counted as they arrive and dropped, so that the bench holds no copy.
    const download = async () => {
        let size = 0;
        for await (const chunk of (await fetch(`${server.base}/api/backups/large.zip?token=${token}`)).body) size += chunk.byteLength;
        sizes.push(size);
    };
    const attack = Promise.all([0, 1, 2].map(download));
    const samples = await healthWhile(server, attack);
    report('3 downloads of a 200 MiB backup at once', samples, `sizes ${sizes.map((s) => (s / 1048576).toFixed(0)).join(',')} MiB  peak ${before.toFixed(0)} -> ${server.memory('VmHWM').toFixed(0)} MB`);
    await server.stop();
}

// 9. One address sends 1 200 creates at once, as an import through the JS client does.
if (wanted(9)) {
    const server = await startServer();
    const statuses = {};
    const agent = new http.Agent({ keepAlive: true, maxSockets: Infinity });
    const create = (i) =>
        new Promise((resolve) => {
            const body = JSON.stringify({ name: `import ${i}`, business_id: 'b' });
            const request = http.request(
                { host: '127.0.0.1', port: server.port, path: '/api/collections/items/records', method: 'POST', agent, headers: { 'content-type': 'application/json', authorization: server.token, 'content-length': Buffer.byteLength(body) } },
                (response) => {
                    response.resume();
                    response.once('end', () => resolve(response.statusCode));
                },
            );
            request.once('error', () => resolve(0));
            request.end(body);
        });
    // Issued 100 at a time with a turn of the event loop between, so that the health checks of this
    // same process get out too; the server still has the whole burst in hand at once.
    const attack = (async () => {
        const pending = [];
        for (let i = 0; i < 1200; i++) {
            pending.push(create(i).then((status) => (statuses[status] = (statuses[status] ?? 0) + 1)));
            if (i % 100 === 99) await new Promise((r) => setImmediate(r));
        }
        await Promise.all(pending);
    })();
    const samples = await healthWhile(server, attack);
    report('1 200 creates at once from one address', samples, `answers ${JSON.stringify(statuses)}`);
    agent.destroy();
    await server.stop();
}

// A zip archive of `entries` ({name, data}), deflated, built by hand (no archive library here).
function zipArchive(entries) {
    const crcTable = Array.from({ length: 256 }, (_, n) => {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        return c >>> 0;
    });
    const crc32 = (buffer) => {
        let c = 0xffffffff;
        for (const byte of buffer) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
        return (c ^ 0xffffffff) >>> 0;
    };
    const locals = [], centrals = [];
    let offset = 0;
    for (const { name, data } of entries) {
        const packed = zlib.deflateRawSync(data);
        const head = Buffer.alloc(30);
        head.writeUInt32LE(0x04034b50, 0), head.writeUInt16LE(20, 4), head.writeUInt16LE(8, 8);
        head.writeUInt32LE(crc32(data), 14), head.writeUInt32LE(packed.length, 18), head.writeUInt32LE(data.length, 22);
        head.writeUInt16LE(name.length, 26);
        const central = Buffer.alloc(46);
        central.writeUInt32LE(0x02014b50, 0), central.writeUInt16LE(20, 4), central.writeUInt16LE(20, 6), central.writeUInt16LE(8, 10);
        central.writeUInt32LE(crc32(data), 16), central.writeUInt32LE(packed.length, 20), central.writeUInt32LE(data.length, 24);
        central.writeUInt16LE(name.length, 28), central.writeUInt32LE(offset, 42);
        locals.push(head, Buffer.from(name), packed);
        centrals.push(central, Buffer.from(name));
        offset += 30 + name.length + packed.length;
    }
    const directory = Buffer.concat(centrals);
    const end = Buffer.alloc(22);
    end.writeUInt32LE(0x06054b50, 0), end.writeUInt16LE(entries.length, 8), end.writeUInt16LE(entries.length, 10);
    end.writeUInt32LE(directory.length, 12), end.writeUInt32LE(offset, 16);
    return Buffer.concat([...locals, directory, end]);
}

// 10. A 1.2 MB archive whose database inflates to 1.2 GB, uploaded and restored.
if (wanted(10)) {
    const server = await startServer();
    const bomb = zipArchive([
        { name: 'zano_backup.json', data: Buffer.from(JSON.stringify({ format: 'zano-server-backup', version: 1 })) },
        { name: 'data.db', data: Buffer.alloc(1200 * 1024 * 1024) },
        { name: 'signing.key', data: Buffer.from('k'.repeat(50)) },
    ]);
    const form = new FormData();
    form.append('file', new Blob([bomb], { type: 'application/zip' }), 'bomb.zip');
    await fetch(server.base + '/api/backups/upload', { method: 'POST', headers: { authorization: server.token }, body: form });
    let answer = {};
    const start = process.hrtime.bigint();
    const attack = (async () => {
        const response = await fetch(server.base + '/api/backups/bomb.zip/restore', { method: 'POST', headers: { authorization: server.token } });
        answer = { status: response.status, ms: ms(start), body: await response.text() };
    })();
    const samples = await healthWhile(server, attack);
    report('restore of a 1.2 MB zip bomb (1.2 GB inside)', samples, `archive ${(bomb.length / 1e6).toFixed(1)} MB; answer ${answer.status} in ${answer.ms.toFixed(0)} ms: ${JSON.parse(answer.body).data?.key?.message ?? answer.body}`);
    await server.stop();
}
