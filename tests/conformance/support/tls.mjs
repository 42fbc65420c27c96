// Throw-away TLS material for a test file, and clients that trust only its test CA.

import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Agent } from 'undici';
import EventSource from 'eventsource';

const maker = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tls/make-certificates');

/**
 * Makes a test CA and a server certificate it signed (tests/tls/make-certificates). Returns
 * { ca, cert, key, fetchOptions, remove() }: `fetchOptions` make fetch (and the SDK) trust the CA alone.
 */
export async function makeCertificates() {
    const dir = await mkdtemp(path.join(tmpdir(), 'zano-conformance-tls-'));
    await promisify(execFile)(maker, [dir]);
    const ca = await readFile(path.join(dir, 'ca.pem'), 'utf8');
    const dispatcher = new Agent({ connect: { ca } });
    return {
        ca,
        cert: path.join(dir, 'server.pem'),
        key: path.join(dir, 'server.key'),
        fetchOptions: { dispatcher },
        async remove() {
            await dispatcher.close();
            await rm(dir, { recursive: true, force: true });
        },
    };
}

/** The EventSource the SDK opens, trusting `ca` alone. */
export function eventSourceTrusting(ca) {
    return class extends EventSource {
        constructor(url, init = {}) {
            super(url, { ...init, https: { ...init.https, ca } });
        }
    };
}
