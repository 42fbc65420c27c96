#!/usr/bin/env node
// Hostile-load benchmark: how long GET /api/health takes while cheap but heavy requests hammer the
// server, how long a write takes with many subscriptions open, and how much memory a reader that
// never reads costs. Each scenario runs on a fresh server so its memory figures are its own.
//
//   node bench/hostile.mjs [--server PATH]
//
// Loopback only. Uses the release build by default (cmake --preset release, target zano-server).

import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { randomBytes } from 'node:crypto';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = Object.fromEntries(
    process.argv.slice(2).reduce((pairs, arg, i, all) => (arg.startsWith('--') ? [...pairs, [arg.slice(2), all[i + 1]]] : pairs), []),
);
const serverBinary = args.server ?? path.join(root, 'build/release/server/zano-server');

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
    return { base, port, token, memory, stop };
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
{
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
{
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
{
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
{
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
