// Listing through the SDK: filters, sorting, paging, skipTotal, full lists and first-match lookups.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './support/server.mjs';
import { adminClient, assertErrorBody, expectFailure, inGroups } from './support/client.mjs';

const BULK_COUNT = 1200;
const PAGE_CAP = 500;

// A small catalogue with awkward names: quotes, backslashes, LIKE wildcards and non-ASCII text.
const CATALOGUE = [
    { name: 'Apple juice', price: 120, stock_qty: 5, category: 'drinks' },
    { name: 'apple pie', price: 250, stock_qty: 0, category: 'bakery' },
    { name: `it's "q"`, price: 10, stock_qty: 3, category: 'misc' },
    { name: "it's", price: 11, stock_qty: 3, category: 'misc' },
    { name: '100% cotton', price: 999.99, stock_qty: 2, category: 'misc' },
    { name: '100 cotton', price: 998, stock_qty: 2, category: 'misc' },
    { name: 'snake_case', price: 7, stock_qty: 9, category: '' },
    { name: 'snakeXcase', price: 8, stock_qty: 9, category: '' },
    { name: 'back\\slash', price: 1, stock_qty: 1, category: 'misc' },
    { name: 'Café crème', price: 300, stock_qty: 4, category: 'drinks' },
    { name: 'Zebra cake', price: 250, stock_qty: 7, category: 'bakery' },
];
const CATALOGUE_BUSINESS = 'catalogue';
const BULK_BUSINESS = 'bulk';

let server;
let admin;
let catalogue;

before(async () => {
    server = await startServer();
    admin = await adminClient(server.url);
    catalogue = [];
    for (const item of CATALOGUE) {
        catalogue.push(await admin.collection('items').create({ business_id: CATALOGUE_BUSINESS, ...item }));
    }
    await inGroups(BULK_COUNT, 25, (i) =>
        admin.collection('items').create({
            business_id: BULK_BUSINESS,
            name: `bulk ${String(i).padStart(4, '0')}`,
            price: i % 97,
            stock_qty: i,
        }),
    );
});

after(async () => {
    await server?.stop();
});

function inCatalogue(filter) {
    return `business_id = "${CATALOGUE_BUSINESS}" && (${filter})`;
}

async function catalogueNames(filter, options = {}) {
    const list = await admin.collection('items').getFullList({ filter: inCatalogue(filter), ...options });
    return list.map((item) => item.name);
}

function expectedNames(predicate) {
    return CATALOGUE.filter(predicate).map((item) => item.name);
}

describe('filters', () => {
    const cases = [
        { filter: 'price > 100', expect: (i) => i.price > 100 },
        { filter: 'price >= 250 && stock_qty > 0', expect: (i) => i.price >= 250 && i.stock_qty > 0 },
        { filter: 'price < 9 || category = "drinks"', expect: (i) => i.price < 9 || i.category === 'drinks' },
        // && binds tighter than ||.
        {
            filter: 'category = "bakery" || category = "misc" && price < 11',
            expect: (i) => i.category === 'bakery' || (i.category === 'misc' && i.price < 11),
        },
        {
            filter: '(category = "bakery" || category = "misc") && price < 11',
            expect: (i) => (i.category === 'bakery' || i.category === 'misc') && i.price < 11,
        },
        { filter: 'category = ""', expect: (i) => i.category === '' },
        { filter: 'category = null', expect: (i) => i.category === '' },
        { filter: 'category != ""', expect: (i) => i.category !== '' },
        { filter: 'name ~ "apple"', expect: (i) => i.name.toLowerCase().includes('apple') },
        { filter: 'name !~ "apple"', expect: (i) => !i.name.toLowerCase().includes('apple') },
        { filter: 'name ~ "apple%"', expect: (i) => i.name.toLowerCase().startsWith('apple') },
        // Without a % of its own the value is matched literally: _ and \ are not wildcards.
        { filter: 'name ~ "snake_"', expect: (i) => i.name.includes('snake_') },
        { filter: 'name ~ "back\\slash"', expect: (i) => i.name === 'back\\slash' },
        { filter: "name = 'Café crème'", expect: (i) => i.name === 'Café crème' },
        { filter: 'price = 999.99', expect: (i) => i.price === 999.99 },
        { filter: 'stock_qty = 0 // out of stock\n', expect: (i) => i.stock_qty === 0 },
    ];
    for (const { filter, expect } of cases) {
        test(JSON.stringify(filter), async () => {
            const names = await catalogueNames(filter, { sort: 'name' });
            assert.deepEqual(names.sort(), expectedNames(expect).sort());
        });
    }

    const bound = [
        { params: { n: `it's "q"` }, expect: `it's "q"` },
        { params: { n: "it's" }, expect: "it's" },
        { params: { n: '100% cotton' }, expect: '100% cotton' },
        { params: { n: 'back\\slash' }, expect: 'back\\slash' },
    ];
    for (const { params, expect } of bound) {
        test(`pb.filter binds ${JSON.stringify(params.n)} as one exact value`, async () => {
            const filter = admin.filter('name = {:n}', params);
            assert.deepEqual(await catalogueNames(filter), [expect]);
        });
    }

    test('pb.filter binds numbers', async () => {
        const filter = admin.filter('price >= {:min} && price <= {:max}', { min: 250, max: 300 });
        assert.deepEqual((await catalogueNames(filter)).sort(), expectedNames((i) => i.price >= 250 && i.price <= 300).sort());
    });
});

describe('sorting and paging', () => {
    function byPriceDescThenName(a, b) {
        return b.price - a.price || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
    }

    test('sort "-price,name" orders by price descending, then name ascending', async () => {
        const names = await catalogueNames('id != ""', { sort: '-price,name' });
        assert.deepEqual(names, [...CATALOGUE].sort(byPriceDescThenName).map((i) => i.name));
    });

    test('sort "+stock_qty,-name"', async () => {
        const names = await catalogueNames('id != ""', { sort: '+stock_qty,-name' });
        const expected = [...CATALOGUE]
            .sort((a, b) => a.stock_qty - b.stock_qty || (a.name < b.name ? 1 : a.name > b.name ? -1 : 0))
            .map((i) => i.name);
        assert.deepEqual(names, expected);
    });

    test('getList pages carry page, perPage, totalItems and totalPages', async () => {
        const perPage = 4;
        const total = CATALOGUE.length;
        const seen = [];
        for (let page = 1; page <= Math.ceil(total / perPage); page += 1) {
            const result = await admin.collection('items').getList(page, perPage, {
                filter: inCatalogue('id != ""'),
                sort: 'name',
            });
            assert.equal(result.page, page);
            assert.equal(result.perPage, perPage);
            assert.equal(result.totalItems, total);
            assert.equal(result.totalPages, Math.ceil(total / perPage));
            assert.equal(result.items.length, Math.min(perPage, total - (page - 1) * perPage));
            seen.push(...result.items.map((i) => i.name));
        }
        assert.deepEqual(seen, CATALOGUE.map((i) => i.name).sort());
    });

    test('a page past the end is empty but still counts', async () => {
        const result = await admin.collection('items').getList(99, 5, { filter: inCatalogue('id != ""') });
        assert.deepEqual(result.items, []);
        assert.equal(result.totalItems, CATALOGUE.length);
    });

    test('nothing found: totalItems 0, totalPages 0', async () => {
        const result = await admin.collection('items').getList(1, 10, { filter: inCatalogue('price > 100000') });
        assert.deepEqual(
            { items: result.items, totalItems: result.totalItems, totalPages: result.totalPages },
            { items: [], totalItems: 0, totalPages: 0 },
        );
    });

    test('skipTotal answers -1 for the totals but still returns the page', async () => {
        const result = await admin.collection('items').getList(2, 3, {
            filter: inCatalogue('id != ""'),
            sort: 'name',
            skipTotal: true,
        });
        assert.equal(result.totalItems, -1);
        assert.equal(result.totalPages, -1);
        assert.equal(result.page, 2);
        assert.deepEqual(result.items.map((i) => i.name), CATALOGUE.map((i) => i.name).sort().slice(3, 6));
    });

    test('perPage above the cap is clamped to 500', async () => {
        const result = await admin.collection('items').getList(1, 1000, { filter: `business_id = "${BULK_BUSINESS}"` });
        assert.equal(result.perPage, PAGE_CAP);
        assert.equal(result.items.length, PAGE_CAP);
        assert.equal(result.totalItems, BULK_COUNT);
        assert.equal(result.totalPages, Math.ceil(BULK_COUNT / PAGE_CAP));
    });
});

describe('full lists and first matches', () => {
    test(`getFullList walks all ${BULK_COUNT} records across pages of 500`, async () => {
        const all = await admin.collection('items').getFullList({
            filter: `business_id = "${BULK_BUSINESS}"`,
            sort: '-stock_qty',
        });
        assert.equal(all.length, BULK_COUNT);
        assert.equal(new Set(all.map((r) => r.id)).size, BULK_COUNT, 'no record twice');
        assert.deepEqual(
            all.map((r) => r.stock_qty),
            Array.from({ length: BULK_COUNT }, (_, i) => BULK_COUNT - 1 - i),
        );
    });

    test('getFullList with a smaller batch and a filter', async () => {
        const cheap = await admin.collection('items').getFullList({
            batch: 200,
            filter: `business_id = "${BULK_BUSINESS}" && price < 10`,
        });
        const expected = Array.from({ length: BULK_COUNT }, (_, i) => i).filter((i) => i % 97 < 10).length;
        assert.equal(cheap.length, expected);
        assert.ok(cheap.every((r) => r.price < 10));
    });

    test('getFirstListItem returns the single match', async () => {
        const item = await admin.collection('items').getFirstListItem(admin.filter('name = {:n}', { n: 'bulk 0777' }));
        assert.equal(item.stock_qty, 777);
    });

    test('getFirstListItem with no match rejects with 404', async () => {
        const error = await expectFailure(
            admin.collection('items').getFirstListItem('name = "there is no such item"'),
            404,
        );
        assertErrorBody(error, 404, "The requested resource wasn't found.", {});
    });
});
