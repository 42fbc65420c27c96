// The SDK against a server that speaks HTTPS alone, with a certificate from a test CA made for
// this run: records, a batch, a live subscription, a file and a backup download all go over TLS.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './support/server.mjs';
import { adminClient, requestSignal } from './support/client.mjs';
import { solidPng } from './support/png.mjs';
import { eventSourceTrusting, makeCertificates } from './support/tls.mjs';
import { waitFor } from './support/wait.mjs';

let tls;
let server;
let admin;

before(async () => {
    tls = await makeCertificates();
    server = await startServer({ tls });
    globalThis.EventSource = eventSourceTrusting(tls.ca);
    admin = await adminClient(server.url, tls.fetchOptions);
});

after(async () => {
    await admin?.realtime.unsubscribe().catch(() => {});
    await server?.stop();
    await tls?.remove();
});

async function download(url) {
    const response = await fetch(url, { ...tls.fetchOptions, signal: requestSignal() });
    return { status: response.status, bytes: Buffer.from(await response.arrayBuffer()) };
}

test('the server is on https:// and a client without the test CA refuses it', async () => {
    assert.match(server.url, /^https:\/\/127\.0\.0\.1:\d+$/);
    await assert.rejects(fetch(`${server.url}/api/health`, { signal: requestSignal() }), (error) => {
        assert.match(String(error.cause?.code), /CERT|SIGNATURE|ISSUER/);
        return true;
    });
});

test('records and a batch', async () => {
    const supplier = await admin.collection('suppliers').create({ supplier_name: 'TLS Traders' });
    const list = await admin.collection('suppliers').getList(1, 10, { filter: `id = "${supplier.id}"` });
    assert.equal(list.items[0].supplier_name, 'TLS Traders');

    const response = await fetch(`${server.url}/api/batch`, {
        ...tls.fetchOptions,
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: admin.authStore.token },
        body: JSON.stringify({
            requests: [
                { method: 'PATCH', url: `/api/collections/suppliers/records/${supplier.id}`, body: { supplier_name: 'Renamed' } },
                { method: 'POST', url: '/api/collections/suppliers/records', body: { supplier_name: 'Second' } },
            ],
        }),
        signal: requestSignal(),
    });
    assert.equal(response.status, 200);
    const answers = await response.json();
    assert.deepEqual(answers.map((a) => a.status), [200, 200]);
    assert.equal((await admin.collection('suppliers').getOne(supplier.id)).supplier_name, 'Renamed');
});

test('a live subscription gets its change over the TLS event stream', async () => {
    const seen = [];
    await admin.collection('items').subscribe('*', (event) => seen.push(event));
    const item = await admin.collection('items').create({ business_id: 'tls', name: 'chai', price: 1 });
    const created = await waitFor(() => seen.find((e) => e.action === 'create' && e.record.id === item.id), {
        what: 'the create event',
    });
    assert.equal(created.record.name, 'chai');
});

test('a file and a backup download', async () => {
    const png = solidPng(2, 2, [10, 20, 30]);
    const form = new FormData();
    form.append('business_name', 'Secure Shop');
    form.append('logo', new Blob([png], { type: 'image/png' }), 'logo.png');
    const business = await admin.collection('businesses').create(form);
    const file = await download(admin.files.getUrl(business, business.logo));
    assert.equal(file.status, 200);
    assert.deepEqual(file.bytes, png);

    assert.equal(await admin.backups.create('over-tls.zip'), true);
    const size = (await admin.backups.getFullList()).find((b) => b.key === 'over-tls.zip').size;
    const backup = await download(admin.backups.getDownloadUrl(await admin.files.getToken(), 'over-tls.zip'));
    assert.equal(backup.status, 200);
    assert.equal(backup.bytes.length, size);
    assert.equal(backup.bytes.subarray(0, 4).toString('binary'), 'PK\x03\x04');
});
