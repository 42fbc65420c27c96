/*
 * Two clients work on one server: admin writes and reads records directly, while service goes
 * through the application's own code, so a test can act through one and check through the other.
 * start() comes first, because it creates admin, store and service, which the helpers dereference.
 * newShop() then returns the Shop whose ids the other helpers put into their filters and new
 * records. Stock exists twice, as one record per branch and as the item's stock_qty, and the stock
 * setters write both.
 */
#pragma once

// A real zano-server with one business per test case: its user, a branch, items and branch stock,
// and a PocketBaseService with a local store (items_cache, pending_sales and auth boxes open).

#include "backend_seed.h"
#include "core/config/env_file.h"
#include "core/services/pocketbase_service.h"
#include "core/store/box_store.h"
#include "fake_connectivity.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

// Holds the records as newShop() received them. Nothing in the fixture refreshes them, so current
// values have to be read through admin.
struct Shop {
    BackendRecord business;
    BackendRecord user;
    BackendRecord branch;

    QString businessId() const { return business.id(); }
    QString branchId() const { return branch.id(); }
    QString userId() const { return user.id(); }
    QString userEmail() const { return user.getString("email"); }
};

class ShopFixture {
public:
    // Throws instead of using QVERIFY, which would only return from this function and let the
    // caller go on with null pointers.
    void start() {
        QString error;
        if (!server.start(&error)) throw std::runtime_error(error.toStdString());
        admin = signedInAdmin(server);
        store = std::make_unique<BoxStore>(storeDir.path());
        // The boxes are opened before the service is built on the store, so it finds them open
        // from its first call.
        store->openBox(PocketBaseService::kItemsCacheBox);
        store->openBox(PocketBaseService::kPendingSalesBox);
        store->openBox(QStringLiteral("auth"));
        service = makeService(store.get());
    }

    std::shared_ptr<const EnvFile> config(const QString& url) const {
        // A till's settings: the server's address and nothing else.
        return std::make_shared<const EnvFile>(QMap<QString, QString>{{EnvFile::kPocketBaseUrlKey, url}});
    }

    // Another device: its own client, no local store.
    std::unique_ptr<PocketBaseService> makeService(BoxStore* withStore = nullptr) {
        // The store is passed as a plain pointer and stays owned by the caller; null makes a
        // device without one.
        return std::make_unique<PocketBaseService>(config(server.baseUrl()), connectivity, withStore);
    }

    // A new business with its owner and a branch; the service is signed in as the owner.
    Shop newShop(const QString& category = QStringLiteral("general_store")) {
        Shop shop;
        shop.business = seedBusiness(*admin, {{"category", category}});
        shop.user = seedUser(*admin, shop.business.id(), {{"role", "admin"}});
        // Business and owner refer to each other, so the business is made first, then the user
        // with its id, and the owner is filled in last. The answer replaces the earlier copy,
        // which has no owner yet.
        shop.business = mustRun(admin->update("businesses", shop.business.id(), {{"owner", shop.user.id()}}));
        shop.branch = mustRun(admin->create(
            "branches",
            {{"business_id", shop.business.id()}, {"branch_name", "Main Store"}, {"is_active", true}}));
        // There is one shared service, so a second newShop() signs it in as the new owner. To go
        // back to an earlier shop, call signIn(*service, shop).
        mustRun(service->login(shop.business.getString("unique_code"), shop.userEmail(), kSeedPassword));
        return shop;
    }

    // Another device, signed in as the shop's owner.
    std::unique_ptr<PocketBaseService> signedInDevice(const Shop& shop) {
        std::unique_ptr<PocketBaseService> device = makeService();
        signIn(*device, shop);
        return device;
    }

    // Signs another device in as the shop's owner.
    void signIn(PocketBaseService& device, const Shop& shop) {
        mustRun(device.login(shop.business.getString("unique_code"), shop.userEmail(), kSeedPassword));
    }

    BackendRecord newItem(const Shop& shop, const QString& name, qint64 stockQty, double price = 100.0,
                          QJsonObject extra = {}) {
        // These inserts replace equal keys in extra, so the arguments win over a name, stock_qty
        // or price given there.
        extra.insert("name", name);
        extra.insert("stock_qty", stockQty);
        extra.insert("price", price);
        return seedItem(*admin, shop.businessId(), extra);
    }

    // Another active branch of the shop.
    BackendRecord newBranch(const Shop& shop, const QString& name) {
        return mustRun(admin->create(
            "branches", {{"business_id", shop.businessId()}, {"branch_name", name}, {"is_active", true}}));
    }

    // Sets the branch's record (made when missing) and keeps the item's stock_qty the total over its
    // branches, as every movement of the application does.
    BackendRecord setBranchStock(const Shop& shop, const QString& itemId, qint64 quantity) {
        return setStockAt(shop, shop.branchId(), itemId, quantity);
    }

    // Looks for the record first and updates it if found, so repeated calls don't pile up records
    // for the same branch and item. Returns the stock record, not the item.
    BackendRecord setStockAt(const Shop& shop, const QString& branchId, const QString& itemId,
                             qint64 quantity) {
        const QList<BackendRecord> found = mustRun(
            admin->getFullList("stock", "business_id = \"" + shop.businessId() + "\" && item_id = \"" +
                                            itemId + "\" && branch_id = \"" + branchId + '"'));
        // The minimum level is written only on creation; an update leaves the existing one alone.
        const BackendRecord record =
            !found.isEmpty()
                ? mustRun(admin->update("stock", found.first().id(), {{"quantity_on_hand", quantity}}))
                : mustRun(admin->create("stock", {{"business_id", shop.businessId()},
                                                  {"item_id", itemId},
                                                  {"branch_id", branchId},
                                                  {"quantity_on_hand", quantity},
                                                  {"minimum_stock_level", 0}}));
        // Has to follow the write above, because the total is read back from the server. With 5 in
        // one branch and another going from 3 to 7, this stores 12; done earlier it would store
        // the old 8.
        mustRun(admin->update("items", itemId, {{"stock_qty", totalStock(shop, itemId)}}));
        return record;
    }

    // The item's quantity summed over every branch's record.
    qint64 totalStock(const Shop& shop, const QString& itemId) {
        // Stays 0 when the item has no stock record. The filter ignores is_active, so inactive
        // branches count too.
        qint64 total = 0;
        for (const BackendRecord& record : mustRun(admin->getFullList(
                 "stock", "business_id = \"" + shop.businessId() + "\" && item_id = \"" + itemId + '"')))
            total += record.getInt("quantity_on_hand");
        return total;
    }

    // Covers shop.branch only, not branches from newBranch(). The whole list is returned so that a
    // test can see a missing or a doubled record.
    QList<BackendRecord> stockRecords(const Shop& shop, const QString& itemId) {
        return mustRun(admin->getFullList("stock", "business_id = \"" + shop.businessId() +
                                                       "\" && item_id = \"" + itemId +
                                                       "\" && branch_id = \"" + shop.branchId() + '"'));
    }

    // The branch's quantity; fails the test unless exactly one stock record exists.
    qint64 branchStock(const Shop& shop, const QString& itemId) {
        const QList<BackendRecord> found = stockRecords(shop, itemId);
        // Taking the first record alone would hide a duplicate, and an empty list has no first
        // record.
        if (found.size() != 1)
            throw std::runtime_error("expected one stock record, found " + std::to_string(found.size()));
        return found.first().getInt("quantity_on_hand");
    }

    // Reads the item's own stock_qty, not the branch records; comparing it with totalStock() shows
    // whether the two agree.
    qint64 itemStock(const QString& itemId) {
        return mustRun(admin->getOne("items", itemId)).getInt("stock_qty");
    }

    // An empty reference leaves that condition out and returns the whole ledger of the business,
    // sorted by creation time.
    QList<BackendRecord> ledger(const Shop& shop, const QString& reference = {}) {
        QString filter = "business_id = \"" + shop.businessId() + '"';
        if (!reference.isEmpty()) filter += " && reference_id = \"" + reference + '"';
        return mustRun(admin->getFullList("stock_ledger", filter, "created"));
    }

    // Sales that share a receipt number all come back, so the list's size shows whether one was
    // recorded twice.
    QList<BackendRecord> sales(const Shop& shop, const QString& receiptNo = {}) {
        QString filter = "business_id = \"" + shop.businessId() + '"';
        if (!receiptNo.isEmpty()) filter += " && receipt_no = \"" + receiptNo + '"';
        return mustRun(admin->getFullList("sales", filter, "created"));
    }

    // No sort is passed, so match entries by content, not by position.
    QList<BackendRecord> auditEntries(const Shop& shop) {
        return mustRun(admin->getFullList("audit_logs", "business_id = \"" + shop.businessId() + '"'));
    }

    // Written directly by admin, without the service. Another status gives a period that is not
    // open, despite the method's name.
    BackendRecord openPeriod(const Shop& shop, const QString& status = QStringLiteral("open")) {
        return mustRun(admin->create("stock_periods", {{"business_id", shop.businessId()},
                                                       {"branch_id", shop.branchId()},
                                                       {"period_name", "Period - test"},
                                                       {"status", status},
                                                       {"opened_by", shop.userId()}}));
    }

    // Only builds the request; nothing is sent. The total is taken as given and not worked out
    // from the lines, so a test must pass the one it means.
    SaleRequest sale(const Shop& shop, SaleLines lines, double total, const QString& receiptNo,
                     std::optional<QString> reference = std::nullopt,
                     const QString& method = QStringLiteral("Cash")) {
        return SaleRequest(shop.branchId(), shop.businessId(), std::move(lines), method, std::move(reference),
                           total, receiptNo, shop.userEmail(), shop.userId());
    }

    // The order of these members matters, since they are destroyed in reverse: service goes before
    // the connectivity and store it was given, store before its directory is removed, and admin
    // before the server stops.
    ZanoServerProcess server;
    std::unique_ptr<BackendClient> admin;
    QTemporaryDir storeDir;
    std::unique_ptr<BoxStore> store;
    FakeConnectivity connectivity;
    std::unique_ptr<PocketBaseService> service;
};
