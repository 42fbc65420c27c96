// File uploads through multipart bodies and downloads through the files route.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './support/server.mjs';
import { adminClient, assertErrorBody, expectFailure, requestSignal } from './support/client.mjs';
import { solidPng } from './support/png.mjs';

const BUSINESSES_ID = 'wh5r67v8ioe9qf8';
const RANDOM_PART = '[A-Za-z0-9]{10}';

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
    return { status: response.status, headers: response.headers, bytes: Buffer.from(await response.arrayBuffer()) };
}

function logoForm(png, fileName, fields) {
    const form = new FormData();
    for (const [key, value] of Object.entries(fields)) form.append(key, value);
    form.append('logo', new Blob([png], { type: 'image/png' }), fileName);
    return form;
}

describe('logo upload', () => {
    test('FormData create stores the fields and the PNG; getUrl serves the same bytes', async () => {
        const png = solidPng(3, 2, [200, 30, 30]);
        const form = logoForm(png, 'logo.png', { business_name: 'Mama Mboga', unique_code: 'MM-01', category: 'grocery' });
        form.append('@jsonPayload', JSON.stringify({ phone: '+254 700 000 000', country: 'KE' }));

        const business = await admin.collection('businesses').create(form);

        assert.equal(business.business_name, 'Mama Mboga');
        assert.equal(business.unique_code, 'MM-01');
        assert.equal(business.category, 'grocery');
        assert.equal(business.phone, '+254 700 000 000', '@jsonPayload values are merged into the body');
        assert.equal(business.country, 'KE');
        assert.match(business.logo, new RegExp(`^logo_${RANDOM_PART}\\.png$`));

        const url = admin.files.getUrl(business, business.logo);
        assert.equal(url, `${server.url}/api/files/${BUSINESSES_ID}/${business.id}/${business.logo}`);
        const file = await download(url);
        assert.equal(file.status, 200);
        assert.equal(file.headers.get('content-type'), 'image/png');
        assert.deepEqual(file.bytes, png);

        const byName = await download(`${server.url}/api/files/businesses/${business.id}/${business.logo}`);
        assert.deepEqual(byName.bytes, png, 'the collection name works like its id');
    });

    test('a plain object holding a File is sent as multipart by the SDK', async () => {
        const png = solidPng(1, 1, [0, 128, 255]);
        const business = await admin.collection('businesses').create({
            business_name: 'Duka',
            logo: new File([png], 'Shop Logo.PNG', { type: 'image/png' }),
        });
        assert.equal(business.business_name, 'Duka');
        assert.match(business.logo, new RegExp(`^shop_logo_${RANDOM_PART}\\.PNG$`));
        assert.deepEqual((await download(admin.files.getUrl(business, business.logo))).bytes, png);
    });

    test('?download=1 asks for an attachment', async () => {
        const business = await admin.collection('businesses').create(
            logoForm(solidPng(1, 1, [1, 2, 3]), 'small.png', { business_name: 'Attach' }),
        );
        const file = await download(admin.files.getUrl(business, business.logo, { download: 1 }));
        assert.equal(file.status, 200);
        assert.match(file.headers.get('content-disposition') ?? '', /^attachment/);
    });

    test('uploading a new logo replaces the old file', async () => {
        const first = solidPng(2, 2, [10, 10, 10]);
        const second = solidPng(2, 2, [250, 250, 250]);
        const created = await admin.collection('businesses').create(logoForm(first, 'first.png', { business_name: 'Swap' }));
        const oldUrl = admin.files.getUrl(created, created.logo);

        const updated = await admin.collection('businesses').update(created.id, logoForm(second, 'second.png', {}));

        assert.match(updated.logo, new RegExp(`^second_${RANDOM_PART}\\.png$`));
        assert.equal(updated.business_name, 'Swap');
        assert.deepEqual((await download(admin.files.getUrl(updated, updated.logo))).bytes, second);
        assert.equal((await download(oldUrl)).status, 404);
    });

    test('clearing the logo field removes the file', async () => {
        const created = await admin.collection('businesses').create(
            logoForm(solidPng(1, 1, [9, 9, 9]), 'gone.png', { business_name: 'Clear' }),
        );
        const url = admin.files.getUrl(created, created.logo);

        const updated = await admin.collection('businesses').update(created.id, { logo: '' });

        assert.equal(updated.logo, '');
        assert.equal((await download(url)).status, 404);
    });

    test('content that is not an allowed image type is refused whatever it claims to be', async () => {
        const form = new FormData();
        form.append('business_name', 'Fake');
        form.append('logo', new Blob(['just some text, not an image'], { type: 'image/png' }), 'fake.png');
        const error = await expectFailure(admin.collection('businesses').create(form), 400);
        assertErrorBody(error, 400, 'Failed to create record.');
        assert.equal(error.response.data.logo?.code, 'validation_invalid_mime_type', JSON.stringify(error.response));
    });

    test('the files route answers 404 for unknown names, records and collections', async () => {
        const business = await admin.collection('businesses').create(
            logoForm(solidPng(1, 1, [5, 5, 5]), 'known.png', { business_name: 'Known' }),
        );
        const base = `${server.url}/api/files`;
        const cases = [
            `${base}/businesses/${business.id}/not_${business.logo}`,
            `${base}/businesses/aaaaaaaaaaaaaaa/${business.logo}`,
            `${base}/nosuchcollection/${business.id}/${business.logo}`,
            `${base}/businesses/${business.id}/..%2F..%2Fdata.db`,
        ];
        for (const url of cases) assert.equal((await download(url)).status, 404, url);
    });
});

describe('multipart bodies without files', () => {
    test('form strings become numbers and JSON for typed fields', async () => {
        const form = new FormData();
        form.append('business_id', 'multipart');
        form.append('name', 'Sugar 1kg');
        form.append('price', '12.5');
        form.append('stock_qty', '3');
        form.append('custom_data', '{"unit":"kg","sizes":[1,2]}');

        const item = await admin.collection('items').create(form);

        assert.equal(item.name, 'Sugar 1kg');
        assert.equal(item.price, 12.5);
        assert.equal(item.stock_qty, 3);
        assert.deepEqual(item.custom_data, { unit: 'kg', sizes: [1, 2] });
    });

    test('@jsonPayload parts carry structured values', async () => {
        const form = new FormData();
        form.append('name', 'Salt');
        form.append('@jsonPayload', JSON.stringify({ business_id: 'multipart', custom_data: { tags: ['a', 'b'] } }));
        form.append('@jsonPayload', JSON.stringify({ price: 4 }));

        const item = await admin.collection('items').create(form);

        assert.equal(item.name, 'Salt');
        assert.equal(item.business_id, 'multipart');
        assert.equal(item.price, 4);
        assert.deepEqual(item.custom_data, { tags: ['a', 'b'] });
    });
});
