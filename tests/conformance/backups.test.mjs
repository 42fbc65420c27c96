// The SDK's pb.backups against a live server: list, create, download URL with a file token, upload,
// delete and restore, and the errors a guest, a user and a bad name get.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './support/server.mjs';
import {
    DATE_TIME,
    adminClient,
    assertErrorBody,
    createUser,
    expectFailure,
    guestClient,
    requestSignal,
    userClient,
} from './support/client.mjs';
import { waitFor } from './support/wait.mjs';

let server;
let admin;

before(async () => {
    server = await startServer();
    admin = await adminClient(server.url);
});

after(async () => {
    await server?.stop();
});

async function download(url) {
    const response = await fetch(url, { signal: requestSignal() });
    return { status: response.status, type: response.headers.get('content-type'), bytes: Buffer.from(await response.arrayBuffer()) };
}

describe('pb.backups', () => {
    test('create with and without a name, list, download, upload and delete', async () => {
        assert.equal(await admin.backups.create('named.zip'), true);
        assert.equal(await admin.backups.create(''), true);

        const list = await admin.backups.getFullList();
        const keys = list.map((b) => b.key).sort();
        assert.equal(keys.length, 2);
        assert.equal(keys[0], 'named.zip');
        assert.match(keys[1], /^pb_backup_\d{14}\.zip$/);
        for (const item of list) {
            assert.deepEqual(Object.keys(item).sort(), ['key', 'modified', 'size']);
            assert.match(item.modified, DATE_TIME);
            assert.ok(item.size > 0);
        }

        const token = await admin.files.getToken();
        const fetched = await download(admin.backups.getDownloadUrl(token, 'named.zip'));
        assert.equal(fetched.status, 200);
        assert.equal(fetched.type, 'application/zip');
        assert.equal(fetched.bytes.length, list.find((b) => b.key === 'named.zip').size);
        assert.equal(fetched.bytes.subarray(0, 4).toString('binary'), 'PK\x03\x04');

        const refused = await download(admin.backups.getDownloadUrl('not-a-token', 'named.zip'));
        assert.equal(refused.status, 403);

        const form = new FormData();
        form.append('file', new Blob([fetched.bytes], { type: 'application/zip' }), 'copy.zip');
        assert.equal(await admin.backups.upload(form), true);
        assert.ok((await admin.backups.getFullList()).some((b) => b.key === 'copy.zip'));

        assert.equal(await admin.backups.delete('copy.zip'), true);
        const gone = await expectFailure(admin.backups.delete('copy.zip'), 400);
        assertErrorBody(gone, 400, 'Invalid or already deleted backup file.');
    });

    test('guests get 401, users 403, and a name with ../ is refused', async () => {
        const guest = guestClient(server.url);
        const guestError = await expectFailure(guest.backups.getFullList(), 401);
        assertErrorBody(guestError, 401, 'The request requires admin authorization token to be set.', {});

        const business = await admin.collection('businesses').create({
            business_name: 'Backup Test Shop',
            unique_code: `BT-${Date.now()}`,
            category: 'grocery',
        });
        const { email, password } = await createUser(admin, { businessId: business.id });
        const user = await userClient(server.url, email, password);
        for (const call of [() => user.backups.getFullList(), () => user.backups.create('x.zip'), () => user.backups.restore('x.zip')]) {
            const error = await expectFailure(call(), 403);
            assertErrorBody(error, 403, 'Only admins can perform this action.', {});
        }

        const bad = await expectFailure(admin.backups.create('../escape.zip'), 400);
        assert.equal(bad.response.data.name.code, 'validation_match_invalid');
        await expectFailure(admin.backups.delete('../data.db'), 400);
        assert.ok(!(await admin.backups.getFullList()).some((b) => b.key.includes('escape')));
    });

    test('restore brings the data of the backup back; the server returns on the same address', async () => {
        const kept = await admin.collection('suppliers').create({ supplier_name: 'before the backup' });
        await admin.backups.create('restore-point.zip');
        const dropped = await admin.collection('suppliers').create({ supplier_name: 'after the backup' });

        assert.equal(await admin.backups.restore('restore-point.zip'), true);
        await waitFor(
            async () => {
                try {
                    await admin.collection('suppliers').getOne(dropped.id);
                    return false;
                } catch (error) {
                    return error.status === 404;
                }
            },
            { timeoutMs: 15_000, intervalMs: 100, what: 'the restored data' },
        );
        assert.equal((await admin.collection('suppliers').getOne(kept.id)).supplier_name, 'before the backup');
        const health = await admin.health.check();
        assert.equal(health.data.canBackup, true);
    });
});
