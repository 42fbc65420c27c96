// Record CRUD, API rules and error bodies on the real collections.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './support/server.mjs';
import {
    adminClient,
    assertErrorBody,
    createUser,
    expectFailure,
    guestClient,
    userClient,
    DATE_TIME,
    RECORD_ID,
} from './support/client.mjs';

const NOT_FOUND = "The requested resource wasn't found.";
const BAD_REQUEST = 'Something went wrong while processing your request.';
const ADMINS_ONLY = 'Only admins can perform this action.';

let server;
let admin;

before(async () => {
    server = await startServer();
    admin = await adminClient(server.url);
});

after(async () => {
    await server?.stop();
});

describe('items CRUD', () => {
    test('create answers 200 with the stored record, defaults for missing fields', async () => {
        const item = await admin.collection('items').create({
            business_id: 'crud',
            name: 'Soda 500ml',
            price: 80.5,
            stock_qty: 24,
            custom_data: { size: '500ml', tags: ['cold', 'fizzy'] },
            not_a_field: 'ignored',
        });

        assert.match(item.id, RECORD_ID);
        assert.equal(item.collectionId, 'mq3yj2xf09p8opl');
        assert.equal(item.collectionName, 'items');
        assert.match(item.created, DATE_TIME);
        assert.equal(item.updated, item.created);
        assert.equal(item.name, 'Soda 500ml');
        assert.equal(item.price, 80.5);
        assert.equal(item.stock_qty, 24);
        assert.deepEqual(item.custom_data, { size: '500ml', tags: ['cold', 'fizzy'] });
        // Fields left out get their type's zero value.
        assert.equal(item.cost_price, 0);
        assert.equal(item.barcode, '');
        assert.equal(item.shots_per_bottle, 0);
        assert.equal('not_a_field' in item, false);
    });

    test('a missing json field reads back as null', async () => {
        const item = await admin.collection('items').create({ business_id: 'crud', name: 'Plain' });
        assert.equal(item.custom_data, null);
        assert.equal((await admin.collection('items').getOne(item.id)).custom_data, null);
    });

    test('getOne returns what create stored', async () => {
        const created = await admin.collection('items').create({ business_id: 'crud', name: 'Bread', price: 60 });
        const fetched = await admin.collection('items').getOne(created.id);
        assert.deepEqual(fetched, created);
    });

    test('update changes only the submitted fields and moves `updated`', async () => {
        const created = await admin.collection('items').create({
            business_id: 'crud',
            name: 'Milk',
            price: 55,
            barcode: '600123',
        });

        const updated = await admin.collection('items').update(created.id, { price: 58, category: 'dairy' });

        assert.equal(updated.id, created.id);
        assert.equal(updated.price, 58);
        assert.equal(updated.category, 'dairy');
        assert.equal(updated.name, 'Milk');
        assert.equal(updated.barcode, '600123');
        assert.equal(updated.created, created.created);
        assert.match(updated.updated, DATE_TIME);
        assert.ok(updated.updated >= created.updated);
        assert.deepEqual(await admin.collection('items').getOne(created.id), updated);
    });

    test('number modifiers add to and subtract from the stored value', async () => {
        const created = await admin.collection('items').create({ business_id: 'crud', name: 'Eggs', stock_qty: 10 });
        const afterSale = await admin.collection('items').update(created.id, { 'stock_qty-': 3 });
        assert.equal(afterSale.stock_qty, 7);
        const afterDelivery = await admin.collection('items').update(created.id, { 'stock_qty+': 12.5 });
        assert.equal(afterDelivery.stock_qty, 19.5);
    });

    test('delete resolves true and the record is gone', async () => {
        const created = await admin.collection('items').create({ business_id: 'crud', name: 'Gone' });
        assert.equal(await admin.collection('items').delete(created.id), true);
        const error = await expectFailure(admin.collection('items').getOne(created.id), 404);
        assertErrorBody(error, 404, NOT_FOUND, {});
        await expectFailure(admin.collection('items').delete(created.id), 404);
    });

    test('a client-chosen 15-character id is kept; a duplicate id is refused', async () => {
        const id = 'clientchosen001';
        const created = await admin.collection('items').create({ id, business_id: 'crud', name: 'Own id' });
        assert.equal(created.id, id);
        const error = await expectFailure(admin.collection('items').create({ id, business_id: 'crud' }), 400);
        assert.ok('id' in error.response.data, JSON.stringify(error.response));
    });
});

describe('stock and sales', () => {
    test('stock rows round-trip their numbers', async () => {
        const row = await admin.collection('stock').create({
            business_id: 'shop',
            item_id: 'item-a',
            branch_id: 'main',
            quantity_on_hand: 40,
            minimum_stock_level: 5,
        });
        assert.equal(row.collectionName, 'stock');
        const updated = await admin.collection('stock').update(row.id, { quantity_on_hand: 38 });
        assert.equal(updated.quantity_on_hand, 38);
        assert.equal(updated.minimum_stock_level, 5);
    });

    test('a sale keeps its JSON line items exactly, through create, read and update', async () => {
        const lines = [
            { item_id: 'a1', name: 'Soda "Cola"', qty: 2, price: 80.5, meta: { promo: null, free: false } },
            { item_id: 'b2', name: "Chapati l'original", qty: 1, price: 30, notes: ['warm', 'ü ñ 中文'] },
        ];
        const sale = await admin.collection('sales').create({
            business_id: 'shop',
            items: lines,
            total_amount: 191,
            payment_method: 'cash',
            receipt_no: 'R-0001',
        });
        assert.deepEqual(sale.items, lines);
        assert.deepEqual((await admin.collection('sales').getOne(sale.id)).items, lines);

        const reduced = [lines[0]];
        const updated = await admin.collection('sales').update(sale.id, { items: reduced, total_amount: 161 });
        assert.deepEqual(updated.items, reduced);
        assert.equal(updated.receipt_no, 'R-0001');
        assert.equal(await admin.collection('sales').delete(sale.id), true);
    });
});

describe('API rules', () => {
    test('locked rules refuse guests and users with 403', async () => {
        const { email, password } = await createUser(admin, { businessId: 'rules' });
        const clients = { guest: guestClient(server.url), user: await userClient(server.url, email, password) };
        const business = await admin.collection('businesses').create({ business_name: 'Kept' });
        const entry = await admin.collection('audit_logs').create({ business_id: 'rules', action: 'x' });
        const requests = [
            ['list businesses', (pb) => pb.collection('businesses').getList(1, 10)],
            ['delete a business', (pb) => pb.collection('businesses').delete(business.id)],
            ['update an audit entry', (pb) => pb.collection('audit_logs').update(entry.id, { action: 'y' })],
            ['delete an audit entry', (pb) => pb.collection('audit_logs').delete(entry.id)],
        ];
        for (const [who, pb] of Object.entries(clients)) {
            for (const [what, request] of requests) {
                const error = await expectFailure(request(pb), 403, `${who} ${what}`);
                assertErrorBody(error, 403, ADMINS_ONLY, {});
            }
        }
        assert.equal((await admin.collection('businesses').getOne(business.id)).business_name, 'Kept');
        assert.equal((await admin.collection('audit_logs').getOne(entry.id)).action, 'x');
    });

    test('the items rule shows a user only their business; guests see nothing', async () => {
        const mine = await admin.collection('items').create({ business_id: 'rule-b1', name: 'Mine' });
        const theirs = await admin.collection('items').create({ business_id: 'rule-b2', name: 'Theirs' });
        const { email, password } = await createUser(admin, { businessId: 'rule-b1' });
        const user = await userClient(server.url, email, password);

        const list = await user.collection('items').getFullList({ filter: 'business_id ~ "rule-"' });
        assert.deepEqual(list.map((r) => r.id), [mine.id]);
        assert.equal((await user.collection('items').getOne(mine.id)).name, 'Mine');
        const hidden = await expectFailure(user.collection('items').getOne(theirs.id), 404);
        assertErrorBody(hidden, 404, NOT_FOUND, {});

        const guestPage = await guestClient(server.url).collection('items').getList(1, 50);
        assert.equal(guestPage.totalItems, 0);
        assert.deepEqual(guestPage.items, []);
        await expectFailure(guestClient(server.url).collection('items').getOne(mine.id), 404);
    });

    test('writes a rule refuses answer as PocketBase does: 400 for a create, 404 otherwise', async () => {
        const item = await admin.collection('items').create({ business_id: 'rule-w', name: 'Read only', price: 5 });
        const { email, password } = await createUser(admin, { businessId: 'rule-w' });
        const staff = await userClient(server.url, email, password);
        const items = staff.collection('items');
        const refusedCreate = await expectFailure(items.create({ business_id: 'rule-w', name: 'x' }), 400);
        assertErrorBody(refusedCreate, 400, 'Failed to create record.', {});
        for (const request of [() => items.update(item.id, { price: 500 }), () => items.delete(item.id)]) {
            assertErrorBody(await expectFailure(request(), 404), 404, NOT_FOUND, {});
        }
        const stored = await admin.collection('items').getOne(item.id);
        assert.equal(stored.price, 5);
    });

    test('a signed-in user records sales of their business under its own sellers only', async () => {
        const seller = await createUser(admin, { businessId: 'rule-s1' });
        const stranger = await createUser(admin, { businessId: 'rule-s2' });
        const till = await userClient(server.url, seller.email, seller.password);
        const sale = (user, receipt) => ({ business_id: 'rule-s1', user, receipt_no: receipt, total_amount: 10 });

        const recorded = await till.collection('sales').create(sale(seller.record.id, 'RS-1'));
        assert.equal(recorded.user, seller.record.id);
        const refused = await expectFailure(till.collection('sales').create(sale(stranger.record.id, 'RS-2')), 400);
        assertErrorBody(refused, 400, 'Failed to create record.', {});
        const mine = await till.collection('sales').getFullList({ filter: 'receipt_no ~ "RS-"' });
        assert.deepEqual(mine.map((r) => r.receipt_no), ['RS-1']);
    });
});

describe('error bodies', () => {
    test('a missing record is 404 with the default body', async () => {
        for (const collection of ['items', 'sales', 'user', 'businesses']) {
            const error = await expectFailure(admin.collection(collection).getOne('doesnotexist000'), 404);
            assertErrorBody(error, 404, NOT_FOUND, {});
        }
    });

    test('an unknown collection is 404', async () => {
        const error = await expectFailure(admin.collection('no_such_collection').getList(1, 1), 404);
        assertErrorBody(error, 404, NOT_FOUND, {});
    });

    test('a unique index violation is 400 with the index fields in data', async () => {
        const row = { business_id: 'uniq', item_id: 'item-1', branch_id: 'main', quantity_on_hand: 1 };
        await admin.collection('stock').create(row);
        const error = await expectFailure(admin.collection('stock').create({ ...row, quantity_on_hand: 2 }), 400);
        assertErrorBody(error, 400, 'Failed to create record.');
        const fields = Object.keys(error.response.data);
        assert.ok(fields.length > 0, 'data names the offending fields');
        for (const field of fields) {
            assert.ok(['business_id', 'item_id', 'branch_id'].includes(field), `unexpected field ${field}`);
            assert.match(error.response.data[field].code, /^validation_/);
            assert.equal(typeof error.response.data[field].message, 'string');
        }
        const stored = await admin.collection('stock').getFullList({ filter: 'business_id = "uniq"' });
        assert.equal(stored.length, 1);
        assert.equal(stored[0].quantity_on_hand, 1);
    });

    test('a partial unique index only applies where it says', async () => {
        await admin.collection('businesses').create({ business_name: 'A', unique_code: 'SHOP-1' });
        const error = await expectFailure(
            admin.collection('businesses').create({ business_name: 'B', unique_code: 'SHOP-1' }),
            400,
        );
        assertErrorBody(error, 400, 'Failed to create record.');
        assert.match(error.response.data.unique_code?.code ?? '', /^validation_/, JSON.stringify(error.response));
        // Empty codes are outside the index's WHERE clause, so any number may exist.
        await admin.collection('businesses').create({ business_name: 'C', unique_code: '' });
        await admin.collection('businesses').create({ business_name: 'D', unique_code: '' });
    });

    test('an update into a unique value already taken is 400 "Failed to update record."', async () => {
        await admin.collection('businesses').create({ business_name: 'E', unique_code: 'SHOP-2' });
        const other = await admin.collection('businesses').create({ business_name: 'F', unique_code: 'SHOP-3' });
        const error = await expectFailure(admin.collection('businesses').update(other.id, { unique_code: 'SHOP-2' }), 400);
        assertErrorBody(error, 400, 'Failed to update record.');
        assert.ok('unique_code' in error.response.data, JSON.stringify(error.response));
        assert.equal((await admin.collection('businesses').getOne(other.id)).unique_code, 'SHOP-3');
    });

    test('a duplicate user email is a field error on email', async () => {
        const { email } = await createUser(admin, { businessId: 'uniq' });
        const error = await expectFailure(
            admin.collection('user').create({ email, password: 'another-pass-1', passwordConfirm: 'another-pass-1' }),
            400,
        );
        assertErrorBody(error, 400, 'Failed to create record.');
        assert.equal(error.response.data.email?.code, 'validation_invalid_email');
    });

    test('bad filters and sorts are 400 with the default body', async () => {
        const cases = [
            { filter: 'name =' },
            { filter: 'name == "x"' },
            { filter: 'no_such_field = 1' },
            { filter: '(name = "x"' },
            { filter: 'name = "unterminated' },
            { filter: 'name = "x"; DROP TABLE items' },
            { sort: 'no_such_field' },
            { sort: '-price,"literal"' },
        ];
        for (const options of cases) {
            const error = await expectFailure(admin.collection('items').getList(1, 10, options), 400, JSON.stringify(options));
            assertErrorBody(error, 400, BAD_REQUEST, {});
        }
        assert.ok((await admin.collection('items').getList(1, 1)).totalItems > 0, 'items survived');
    });

    test('filters reaching into @request or @collection are admin-only', async () => {
        const { email, password } = await createUser(admin, { businessId: 'rule-b1' });
        const user = await userClient(server.url, email, password);
        const error = await expectFailure(
            user.collection('items').getList(1, 10, { filter: '@collection.items.name = "x"' }),
            403,
        );
        assertErrorBody(error, 403, 'Only admins can filter by @collection.', {});
        await expectFailure(user.collection('items').getList(1, 10, { filter: '@request.auth.id != ""' }), 403);
        await expectFailure(user.collection('items').getList(1, 10, { sort: '@request.auth.id' }), 403);
    });
});
