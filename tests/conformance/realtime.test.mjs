// Realtime: SDK subscriptions with filters and API rules, and the raw SSE framing.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './support/server.mjs';
import { adminClient, createUser, requestSignal, userClient } from './support/client.mjs';
import { SseReader } from './support/realtime.mjs';
import { waitFor } from './support/wait.mjs';

let server;
let writer; // admin client that makes the changes the subscribers observe
const subscribers = [];

before(async () => {
    server = await startServer();
    writer = await adminClient(server.url);
});

after(async () => {
    // Closing the SDK streams first keeps the EventSource from reconnecting to a stopped server.
    for (const pb of subscribers) await pb.realtime.unsubscribe().catch(() => {});
    await server?.stop();
});

function track(pb) {
    subscribers.push(pb);
    return pb;
}

function recorder() {
    const events = [];
    return { events, push: (event) => events.push(event) };
}

/** Waits until an event for `recordId` with `action` arrived and returns it. */
function eventFor(events, action, recordId) {
    return waitFor(() => events.find((e) => e.action === action && e.record?.id === recordId), {
        what: `${action} event for ${recordId}`,
    });
}

function idsOf(events) {
    return events.map((e) => e.record.id);
}

const item = (business, name) => writer.collection('items').create({ business_id: business, name, price: 1 });

describe('SDK subscriptions as admin', () => {
    test('a filtered subscription gets create, update and delete of matching records only', async () => {
        const pb = track(await adminClient(server.url));
        const seen = recorder();
        const unsubscribe = await pb.collection('items').subscribe('*', seen.push, { filter: 'business_id = "b1"' });

        // Each step changes a b2 record first: an event for it would arrive before the b1 one.
        const other = await item('b2', 'other business');
        const mine = await item('b1', 'soda');
        const created = await eventFor(seen.events, 'create', mine.id);
        assert.equal(created.record.name, 'soda');
        assert.equal(created.record.business_id, 'b1');
        assert.equal(created.record.collectionName, 'items');
        assert.deepEqual(created.record, mine, 'the event carries the record as the REST API serializes it');

        await writer.collection('items').update(other.id, { name: 'other renamed' });
        const renamed = await writer.collection('items').update(mine.id, { name: 'soda 500ml' });
        const updated = await eventFor(seen.events, 'update', mine.id);
        assert.deepEqual(updated.record, renamed);

        await writer.collection('items').delete(other.id);
        await writer.collection('items').delete(mine.id);
        const deleted = await eventFor(seen.events, 'delete', mine.id);
        assert.equal(deleted.record.name, 'soda 500ml');

        assert.deepEqual(
            seen.events.map((e) => e.action),
            ['create', 'update', 'delete'],
        );
        assert.ok(!idsOf(seen.events).includes(other.id), 'no event for business b2');

        // After unsubscribing, a later sales event proves the stream is alive while items stay silent.
        const sales = recorder();
        await pb.collection('sales').subscribe('*', sales.push);
        await unsubscribe();
        await item('b1', 'after unsubscribe');
        const sale = await writer.collection('sales').create({ business_id: 'b1', total_amount: 5 });
        await eventFor(sales.events, 'create', sale.id);
        assert.equal(seen.events.length, 3, 'no items event after unsubscribe()');
    });

    test('two clients with different filters each get their own events', async () => {
        const first = track(await adminClient(server.url));
        const second = track(await adminClient(server.url));
        const firstSeen = recorder();
        const secondSeen = recorder();
        await first.collection('items').subscribe('*', firstSeen.push, { filter: 'business_id = "f1"' });
        await second.collection('items').subscribe('*', secondSeen.push, { filter: 'business_id = "f2"' });

        const a = await item('f1', 'a');
        const b = await item('f2', 'b');
        await eventFor(firstSeen.events, 'create', a.id);
        await eventFor(secondSeen.events, 'create', b.id);
        const c = await item('f1', 'c');
        await eventFor(firstSeen.events, 'create', c.id);

        assert.deepEqual(idsOf(firstSeen.events), [a.id, c.id]);
        assert.deepEqual(idsOf(secondSeen.events), [b.id]);
    });
});

describe('SDK subscriptions as a signed-in user', () => {
    let user;

    before(async () => {
        const { email, password } = await createUser(writer, { businessId: 'b1' });
        user = track(await userClient(server.url, email, password));
    });

    test('the items list rule limits a collection subscription to the user business', async () => {
        const seen = recorder();
        await user.collection('items').subscribe('*', seen.push);

        const other = await item('b2', 'hidden');
        const mine = await item('b1', 'visible');
        await eventFor(seen.events, 'create', mine.id);
        await writer.collection('items').update(other.id, { price: 2 });
        await writer.collection('items').update(mine.id, { price: 3 });
        const updated = await eventFor(seen.events, 'update', mine.id);
        assert.equal(updated.record.price, 3);

        assert.ok(!idsOf(seen.events).includes(other.id), 'no event for business b2');
        await user.collection('items').unsubscribe('*');
    });

    test('a record subscription follows the view rule', async () => {
        const mine = await item('b1', 'watched');
        const other = await item('b2', 'not mine');
        const mineSeen = recorder();
        const otherSeen = recorder();
        await user.collection('items').subscribe(other.id, otherSeen.push);
        await user.collection('items').subscribe(mine.id, mineSeen.push);

        await writer.collection('items').update(other.id, { name: 'not mine, changed' });
        await writer.collection('items').update(mine.id, { name: 'watched, changed' });
        const updated = await eventFor(mineSeen.events, 'update', mine.id);
        assert.equal(updated.record.name, 'watched, changed');
        assert.deepEqual(otherSeen.events, []);

        await user.collection('items').unsubscribe();
    });

    test('collections only the owner may list send a staff member nothing, even of their business', async () => {
        const salesSeen = recorder();
        const itemsSeen = recorder();
        await user.collection('transactions').subscribe('*', salesSeen.push);
        await user.collection('items').subscribe('*', itemsSeen.push);

        await writer.collection('transactions').create({ business_id: 'b1', amount: 9 });
        const marker = await item('b1', 'marker');
        await eventFor(itemsSeen.events, 'create', marker.id);
        assert.deepEqual(salesSeen.events, []);

        await user.collection('transactions').unsubscribe();
        await user.collection('items').unsubscribe();
    });
});

describe('SSE wire format', () => {
    let reader;
    let clientId;

    before(async () => {
        reader = await SseReader.open(server.url);
    });

    after(() => reader?.close());

    async function subscribe(subscriptions, token) {
        const headers = { 'Content-Type': 'application/json' };
        if (token) headers.Authorization = token;
        return fetch(`${server.url}/api/realtime`, {
            method: 'POST',
            headers,
            body: JSON.stringify({ clientId, subscriptions }),
            signal: requestSignal(),
        });
    }

    test('the stream opens with PB_CONNECT carrying the client id in id: and data', async () => {
        assert.equal(reader.response.status, 200);
        assert.match(reader.response.headers.get('content-type'), /^text\/event-stream/);
        assert.equal(reader.response.headers.get('cache-control'), 'no-store');

        const connect = await reader.next();

        assert.equal(connect.event, 'PB_CONNECT');
        assert.match(connect.id, /^[A-Za-z0-9]{40}$/);
        assert.deepEqual(JSON.parse(connect.data), { clientId: connect.id });
        assert.deepEqual(connect.lines, [
            `id:${connect.id}`,
            'event:PB_CONNECT',
            `data:{"clientId":"${connect.id}"}`,
        ]);
        clientId = connect.id;
    });

    test('an unknown client id is 404 "Missing or invalid client id."', async () => {
        const response = await fetch(`${server.url}/api/realtime`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ clientId: 'x'.repeat(40), subscriptions: ['items/*'] }),
            signal: requestSignal(),
        });
        assert.equal(response.status, 404);
        assert.deepEqual(await response.json(), { code: 404, message: 'Missing or invalid client id.', data: {} });
    });

    test('events carry the client id, the exact subscription key and {action, record}', async () => {
        const options = encodeURIComponent(JSON.stringify({ query: { filter: 'business_id = "raw"' } }));
        const key = `items/*?options=${options}`;
        const response = await subscribe([key], writer.authStore.token);
        assert.equal(response.status, 204);

        await item('not-raw', 'skipped');
        const created = await item('raw', 'wire');
        const message = await reader.next();

        assert.equal(message.id, clientId);
        assert.equal(message.event, key);
        const data = JSON.parse(message.data);
        assert.equal(data.action, 'create');
        assert.deepEqual(data.record, created);
    });

    test('a new subscription set replaces the old one', async () => {
        const response = await subscribe(['sales/*'], writer.authStore.token);
        assert.equal(response.status, 204);

        await item('raw', 'no longer subscribed');
        const sale = await writer.collection('sales').create({ business_id: 'raw', total_amount: 1 });
        const message = await reader.next();

        assert.equal(message.event, 'sales/*');
        assert.equal(JSON.parse(message.data).record.id, sale.id);
    });

    test('switching to another account on the same client is 403', async () => {
        const { email, password } = await createUser(writer, { businessId: 'raw' });
        const user = await userClient(server.url, email, password);
        const response = await subscribe(['items/*'], user.authStore.token);
        assert.equal(response.status, 403);
        assert.deepEqual(await response.json(), {
            code: 403,
            message: "The current and the previous request authorization don't match.",
            data: {},
        });
    });
});
