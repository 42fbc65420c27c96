// Starts a real zano-server on an OS-chosen port with a throw-away data directory.

import { spawn, execFile } from 'node:child_process';
import { access, constants, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const suiteDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const READY = /Server started at (https?:\/\/\S+)/;
const START_TIMEOUT_MS = 15_000;
const STOP_TIMEOUT_MS = 5_000;
const STDERR_KEEP = 16 * 1024;

export const ADMIN_EMAIL = 'admin@conformance.test';
export const ADMIN_PASSWORD = 'admin-pass-1234';

export function serverBinary() {
    return process.env.ZANO_SERVER_BINARY || path.resolve(suiteDir, '../../build/debug/server/zano-server');
}

// Bcrypt at the lowest cost keeps user creation and sign-in quick.
function serverEnv() {
    return { ...process.env, ZANO_BCRYPT_COST: '4' };
}

async function upsertAdmin(binary, dir) {
    await promisify(execFile)(binary, ['admin', 'upsert', ADMIN_EMAIL, ADMIN_PASSWORD, '--dir', dir], {
        env: serverEnv(),
        timeout: START_TIMEOUT_MS,
    });
}

function waitForReady(child, stderrTail) {
    return new Promise((resolve, reject) => {
        let stdout = '';
        const timer = setTimeout(() => fail(new Error('zano-server did not report its address in time')), START_TIMEOUT_MS);
        const onData = (chunk) => {
            stdout += chunk;
            const match = READY.exec(stdout);
            if (match) {
                cleanup();
                resolve(match[1]);
            }
        };
        const onExit = (code, signal) =>
            fail(new Error(`zano-server exited before listening (code ${code}, signal ${signal}): ${stderrTail()}`));
        function cleanup() {
            clearTimeout(timer);
            child.stdout.off('data', onData);
            child.off('exit', onExit);
        }
        function fail(error) {
            cleanup();
            reject(error);
        }
        child.stdout.on('data', onData);
        child.once('exit', onExit);
        child.once('error', fail);
    });
}

function waitForExit(child, timeoutMs) {
    if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
    return new Promise((resolve) => {
        const timer = setTimeout(() => resolve(false), timeoutMs);
        child.once('exit', () => {
            clearTimeout(timer);
            resolve(true);
        });
    });
}

/**
 * Returns { url, dir, stop() }. The administrator ADMIN_EMAIL / ADMIN_PASSWORD exists.
 * With `tls` ({ cert, key }: PEM files) the server listens on HTTPS alone and `url` is https://.
 */
export async function startServer({ tls } = {}) {
    const binary = serverBinary();
    await access(binary, constants.X_OK).catch(() => {
        throw new Error(`zano-server binary not found at ${binary}; build it or set ZANO_SERVER_BINARY`);
    });
    const dir = await mkdtemp(path.join(tmpdir(), 'zano-conformance-'));
    await upsertAdmin(binary, dir);

    const listen = tls
        ? ['--https', '127.0.0.1:0', '--cert', tls.cert, '--key', tls.key]
        : ['--http', '127.0.0.1:0'];
    const child = spawn(binary, ['serve', ...listen, '--dir', dir], {
        env: serverEnv(),
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stderr = '';
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
        stderr = (stderr + chunk).slice(-STDERR_KEEP);
    });

    // If the test process dies without running its hooks, the server must not outlive it.
    const killOnExit = () => {
        if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, 'SIGKILL');
    };
    process.once('exit', killOnExit);

    async function stop() {
        process.off('exit', killOnExit);
        if (child.exitCode === null && child.signalCode === null) {
            process.kill(child.pid, 'SIGTERM');
            if (!(await waitForExit(child, STOP_TIMEOUT_MS))) {
                process.kill(child.pid, 'SIGKILL');
                await waitForExit(child, STOP_TIMEOUT_MS);
            }
        }
        await rm(dir, { recursive: true, force: true });
    }

    let url;
    try {
        url = await waitForReady(child, () => stderr);
    } catch (error) {
        await stop();
        throw error;
    }
    // Drain stdout so a chatty server never blocks on a full pipe.
    child.stdout.resume();
    return { url, dir, stop, stderr: () => stderr };
}
