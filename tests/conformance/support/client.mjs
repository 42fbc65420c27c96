// SDK clients and small helpers shared by the test files.

import assert from 'node:assert/strict';
import PocketBase, { ClientResponseError } from 'pocketbase';
import { ADMIN_EMAIL, ADMIN_PASSWORD } from './server.mjs';

export const RECORD_ID = /^[a-z0-9]{15}$/;
export const DATE_TIME = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}Z$/;

// Every request is bounded so a stuck server fails the test instead of hanging the run.
export const REQUEST_TIMEOUT_MS = 10_000;

export function requestSignal() {
    return AbortSignal.timeout(REQUEST_TIMEOUT_MS);
}

// `fetchOptions` go into every request the SDK makes (an HTTPS agent trusting a test CA, say).
export function guestClient(url, fetchOptions = {}) {
    const pb = new PocketBase(url);
    // Tests fire requests in parallel; the SDK would otherwise abort same-path requests.
    pb.autoCancellation(false);
    pb.beforeSend = (requestUrl, options) => ({
        url: requestUrl,
        options: { ...options, ...fetchOptions, signal: requestSignal() },
    });
    return pb;
}

export async function adminClient(url, fetchOptions = {}) {
    const pb = guestClient(url, fetchOptions);
    await pb.admins.authWithPassword(ADMIN_EMAIL, ADMIN_PASSWORD);
    return pb;
}

export async function userClient(url, email, password) {
    const pb = guestClient(url);
    await pb.collection('user').authWithPassword(email, password);
    return pb;
}

let userCounter = 0;

/** Creates a `user` record through the admin client; returns the record and its password. */
export async function createUser(admin, { businessId, role = 'cashier', name } = {}) {
    userCounter += 1;
    const password = `user-pass-${userCounter}-xyz`;
    const email = `user${userCounter}.${Date.now()}@conformance.test`;
    const record = await admin.collection('user').create({
        email,
        password,
        passwordConfirm: password,
        name: name ?? `User ${userCounter}`,
        role,
        business_id: businessId,
    });
    return { record, email, password };
}

/** Awaits a request that must fail and returns its ClientResponseError after checking the status. */
export async function expectFailure(request, status, label = '') {
    let error;
    try {
        await request;
    } catch (caught) {
        error = caught;
    }
    const context = label ? `${label}: ` : '';
    assert.ok(error, `${context}expected HTTP ${status}, but the request succeeded`);
    assert.ok(error instanceof ClientResponseError, `${context}expected a ClientResponseError, got ${error}`);
    assert.equal(error.status, status, `${context}status of ${error.url}: ${JSON.stringify(error.response)}`);
    return error;
}

/** Checks the v0.22 error body: {code, message, data}. */
export function assertErrorBody(error, status, message, data) {
    assert.equal(error.response.code, status);
    assert.equal(error.response.message, message);
    if (data !== undefined) assert.deepEqual(error.response.data, data);
    assert.deepEqual(error.data, error.response);
}

export function jwtPayload(token) {
    const [, payload] = token.split('.');
    return JSON.parse(Buffer.from(payload, 'base64url').toString('utf8'));
}

/** Runs `make(i)` for i in [0, count) in parallel groups of `groupSize`. */
export async function inGroups(count, groupSize, make) {
    const results = [];
    for (let start = 0; start < count; start += groupSize) {
        const group = [];
        for (let i = start; i < Math.min(count, start + groupSize); i += 1) group.push(make(i));
        results.push(...(await Promise.all(group)));
    }
    return results;
}
