// Administrator and `user` authentication as the JS SDK performs it.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, ADMIN_EMAIL, ADMIN_PASSWORD } from './support/server.mjs';
import {
    adminClient,
    assertErrorBody,
    createUser,
    expectFailure,
    guestClient,
    jwtPayload,
    userClient,
    DATE_TIME,
    RECORD_ID,
} from './support/client.mjs';

const USERS_COLLECTION_ID = '_pb_users_auth_';
const TOKEN_LIFETIME_S = 1_209_600;

let server;
let admin;

before(async () => {
    server = await startServer();
    admin = await adminClient(server.url);
});

after(async () => {
    await server?.stop();
});

function assertFreshToken(token, type) {
    const claims = jwtPayload(token);
    assert.equal(claims.type, type);
    const now = Math.floor(Date.now() / 1000);
    assert.ok(Math.abs(claims.exp - (now + TOKEN_LIFETIME_S)) < 120, `exp ${claims.exp} is not now + 14 days`);
    const [header] = token.split('.');
    assert.deepEqual(JSON.parse(Buffer.from(header, 'base64url').toString()), { alg: 'HS256', typ: 'JWT' });
    return claims;
}

describe('administrator', () => {
    test('authWithPassword fills the auth store with an admin token and model', async () => {
        const pb = guestClient(server.url);
        assert.equal(pb.authStore.isValid, false);

        const auth = await pb.admins.authWithPassword(ADMIN_EMAIL, ADMIN_PASSWORD);

        assert.equal(pb.authStore.isValid, true);
        assert.equal(pb.authStore.isAdmin, true);
        assert.equal(pb.authStore.isAuthRecord, false);
        assert.equal(pb.authStore.token, auth.token);
        assert.equal(auth.admin.email, ADMIN_EMAIL);
        assert.match(auth.admin.id, RECORD_ID);
        assert.match(auth.admin.created, DATE_TIME);
        assert.match(auth.admin.updated, DATE_TIME);
        for (const secret of ['password', 'passwordHash', 'tokenKey']) assert.equal(secret in auth.admin, false);
        assert.equal(assertFreshToken(auth.token, 'admin').id, auth.admin.id);
    });

    test('authRefresh returns a valid admin token for the same account', async () => {
        const pb = await adminClient(server.url);
        const adminId = pb.authStore.model.id;

        const refreshed = await pb.admins.authRefresh();

        assert.equal(refreshed.admin.id, adminId);
        assert.equal(pb.authStore.isAdmin, true);
        assert.equal(pb.authStore.token, refreshed.token);
        assert.equal(assertFreshToken(refreshed.token, 'admin').id, adminId);
    });

    test('authRefresh without a token is refused with 401', async () => {
        const error = await expectFailure(guestClient(server.url).admins.authRefresh(), 401);
        assertErrorBody(error, 401, 'The request requires valid admin authorization token to be set.', {});
    });

    test('a user token does not pass as an admin token', async () => {
        const { email, password } = await createUser(admin, { businessId: 'auth-biz' });
        const pb = await userClient(server.url, email, password);
        await expectFailure(pb.admins.authRefresh(), 401);
    });
});

describe('wrong credentials', () => {
    const cases = [
        { who: 'admin, wrong password', login: (pb) => pb.admins.authWithPassword(ADMIN_EMAIL, 'not-the-password') },
        { who: 'admin, unknown email', login: (pb) => pb.admins.authWithPassword('nobody@conformance.test', ADMIN_PASSWORD) },
        { who: 'user, unknown email', login: (pb) => pb.collection('user').authWithPassword('nobody@conformance.test', 'whatever-123') },
    ];
    for (const { who, login } of cases) {
        test(`${who} → 400 "Failed to authenticate."`, async () => {
            const pb = guestClient(server.url);
            const error = await expectFailure(login(pb), 400);
            assertErrorBody(error, 400, 'Failed to authenticate.', {});
            assert.equal(pb.authStore.isValid, false);
        });
    }

    test('user, wrong password → 400 "Failed to authenticate."', async () => {
        const { email } = await createUser(admin, { businessId: 'auth-biz' });
        const pb = guestClient(server.url);
        const error = await expectFailure(pb.collection('user').authWithPassword(email, 'wrong-password-1'), 400);
        assertErrorBody(error, 400, 'Failed to authenticate.', {});
    });
});

describe('user records', () => {
    test('admin creates a user; the record carries its fields and no secrets', async () => {
        const { record, email } = await createUser(admin, { businessId: 'b-create', role: 'manager', name: 'Amina' });

        assert.match(record.id, RECORD_ID);
        assert.equal(record.collectionId, USERS_COLLECTION_ID);
        assert.equal(record.collectionName, 'user');
        assert.equal(record.email, email);
        assert.equal(record.name, 'Amina');
        assert.equal(record.role, 'manager');
        assert.equal(record.business_id, 'b-create');
        assert.equal(record.verified, false);
        assert.equal(typeof record.username, 'string');
        assert.ok(record.username.length >= 3, `username "${record.username}" should be generated`);
        for (const secret of ['password', 'passwordConfirm', 'passwordHash', 'tokenKey']) {
            assert.equal(secret in record, false, `${secret} must never be serialized`);
        }
    });

    test('authWithPassword signs the user in with an authRecord token', async () => {
        const { record, email, password } = await createUser(admin, { businessId: 'b-login', role: 'cashier' });
        const pb = guestClient(server.url);

        const auth = await pb.collection('user').authWithPassword(email, password);

        assert.equal(auth.record.id, record.id);
        assert.equal(auth.record.email, email, 'the owner always sees their email');
        assert.equal(auth.record.business_id, 'b-login');
        assert.equal(pb.authStore.isValid, true);
        assert.equal(pb.authStore.isAuthRecord, true);
        assert.equal(pb.authStore.isAdmin, false);
        assert.equal(pb.authStore.model.id, record.id);
        const claims = assertFreshToken(auth.token, 'authRecord');
        assert.equal(claims.id, record.id);
        assert.equal(claims.collectionId, USERS_COLLECTION_ID);
    });

    test('authRefresh renews the user token and returns the record', async () => {
        const { record, email, password } = await createUser(admin, { businessId: 'b-refresh' });
        const pb = await userClient(server.url, email, password);

        const refreshed = await pb.collection('user').authRefresh();

        assert.equal(refreshed.record.id, record.id);
        assert.equal(refreshed.record.business_id, 'b-refresh');
        assert.equal(pb.authStore.isAuthRecord, true);
        assert.equal(assertFreshToken(refreshed.token, 'authRecord').id, record.id);
    });

    test('user authRefresh without a token is refused with 401', async () => {
        const error = await expectFailure(guestClient(server.url).collection('user').authRefresh(), 401);
        assertErrorBody(error, 401, 'The request requires valid record authorization token to be set.', {});
    });

    test('an admin token cannot refresh as a user record', async () => {
        await expectFailure(admin.collection('user').authRefresh(), 401);
    });

    test('requestPasswordReset resolves true for known and unknown emails alike', async () => {
        const { email } = await createUser(admin, { businessId: 'b-reset' });
        const pb = guestClient(server.url);
        assert.equal(await pb.collection('user').requestPasswordReset(email), true);
        assert.equal(await pb.collection('user').requestPasswordReset('unknown@conformance.test'), true);
    });

    test('requestPasswordReset with a malformed email is a 400', async () => {
        const pb = guestClient(server.url);
        const error = await expectFailure(pb.collection('user').requestPasswordReset('not-an-email'), 400);
        assert.ok('email' in error.response.data, JSON.stringify(error.response));
    });

    test('a user sees the accounts of their business without their addresses, no other (404)', async () => {
        const me = await createUser(admin, { businessId: 'b-view' });
        const colleague = await createUser(admin, { businessId: 'b-view' });
        const other = await createUser(admin, { businessId: 'b-elsewhere' });
        const pb = await userClient(server.url, me.email, me.password);

        const own = await pb.collection('user').getOne(me.record.id);
        assert.equal(own.email, me.email);
        await expectFailure(pb.collection('user').getOne(other.record.id), 404);
        const list = await pb.collection('user').getFullList();
        assert.deepEqual(list.map((r) => r.id).sort(), [me.record.id, colleague.record.id].sort());
        assert.equal('email' in list.find((r) => r.id === colleague.record.id), false);
    });

    test('mismatched passwordConfirm is a field error', async () => {
        const error = await expectFailure(
            admin.collection('user').create({
                email: 'mismatch@conformance.test',
                password: 'first-password-1',
                passwordConfirm: 'second-password-2',
            }),
            400,
        );
        assertErrorBody(error, 400, 'Failed to create record.');
        assert.equal(error.response.data.passwordConfirm?.code, 'validation_values_mismatch');
    });

    test('a password changed by the admin invalidates the tokens issued before', async () => {
        const { record, email, password } = await createUser(admin, { businessId: 'b-rotate' });
        const pb = await userClient(server.url, email, password);

        const newPassword = 'rotated-password-9';
        await admin.collection('user').update(record.id, { password: newPassword, passwordConfirm: newPassword });

        await expectFailure(pb.collection('user').authRefresh(), 401);
        await expectFailure(guestClient(server.url).collection('user').authWithPassword(email, password), 400);
        const again = await userClient(server.url, email, newPassword);
        assert.equal(again.authStore.model.id, record.id);
    });

    test('an invalid token is treated as a guest, not as an error', async () => {
        const pb = guestClient(server.url);
        pb.authStore.save('not.a.valid-token', null);
        const page = await pb.collection('items').getList(1, 5);
        assert.equal(page.totalItems, 0, 'the items list rule hides everything from guests');
        await expectFailure(pb.collection('businesses').getList(1, 5), 403);
    });
});
