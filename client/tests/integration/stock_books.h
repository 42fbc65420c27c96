#pragma once

// A two-branch shop whose stock books agree, and the checks that they still do: every branch
// record's quantity is the sum of its ledger entries, and each item's stock_qty is its total over
// the branches.

#include "shop_fixture.h"

#include <QMap>
#include <QStringList>

struct BookedShop {
    Shop shop;
    BackendRecord annex;           // the second branch, "Annex"
    QMap<QString, QString> items;  // name -> id
};

// Main Store holds Rice 4 and Beans 6, Annex holds Rice 3 and Oil 5, each opened with a "restock"
// entry; the items' stock_qty are their totals. With `withSalt`, Salt, an item from before branch
// stock, has no record anywhere and stock_qty 2.
inline BookedShop bookedShop(ShopFixture& fx, bool withSalt = true) {
    BookedShop made{fx.newShop(), {}, {}};
    made.annex = mustRun(fx.admin->create(
        "branches",
        {{"business_id", made.shop.businessId()}, {"branch_name", "Annex"}, {"is_active", true}}));
    const QList<std::tuple<QString, qint64, qint64>> stocked{{"Rice", 4, 3}, {"Beans", 6, 0}, {"Oil", 0, 5}};
    for (const auto& [name, atMain, atAnnex] : stocked) {
        const BackendRecord item = fx.newItem(made.shop, name, atMain + atAnnex);
        made.items.insert(name, item.id());
        for (const auto& [branchId, quantity] :
             {std::pair{made.shop.branchId(), atMain}, std::pair{made.annex.id(), atAnnex}}) {
            if (quantity == 0) continue;
            mustRun(fx.admin->create("stock", {{"business_id", made.shop.businessId()},
                                               {"item_id", item.id()},
                                               {"branch_id", branchId},
                                               {"quantity_on_hand", quantity},
                                               {"minimum_stock_level", 0}}));
            mustRun(fx.admin->create("stock_ledger", {{"business_id", made.shop.businessId()},
                                                      {"item_id", item.id()},
                                                      {"item_name", name},
                                                      {"branch_id", branchId},
                                                      {"quantity_delta", quantity},
                                                      {"action_type", "restock"},
                                                      {"reference_id", "opening"},
                                                      {"user_id", made.shop.userId()}}));
        }
    }
    if (withSalt) made.items.insert("Salt", fx.newItem(made.shop, "Salt", 2).id());
    return made;
}

// "stock Rice@Main Store" -> quantity for every record, "total Rice" -> stock_qty for every item.
inline QMap<QString, qint64> stockState(ShopFixture& fx, const BookedShop& books) {
    const QString business = "business_id = \"" + books.shop.businessId() + '"';
    QMap<QString, QString> itemNames;
    QMap<QString, qint64> state;
    for (const BackendRecord& item : mustRun(fx.admin->getFullList("items", business))) {
        itemNames.insert(item.id(), item.getString("name"));
        state.insert("total " + item.getString("name"), item.getInt("stock_qty"));
    }
    const QMap<QString, QString> branchNames{{books.shop.branchId(), "Main Store"},
                                             {books.annex.id(), "Annex"}};
    for (const BackendRecord& record : mustRun(fx.admin->getFullList("stock", business)))
        state.insert("stock " + itemNames.value(record.getString("item_id")) + '@' +
                         branchNames.value(record.getString("branch_id"), record.getString("branch_id")),
                     record.getInt("quantity_on_hand"));
    return state;
}

// What does not add up, one line each; empty when every record is the sum of its ledger entries
// (a branch without a record holds 0) and, with `totals`, every item's stock_qty is the sum of its
// records.
inline QString booksDisagreement(ShopFixture& fx, const BookedShop& books, bool totals = true) {
    const QString business = "business_id = \"" + books.shop.businessId() + '"';
    QMap<QString, qint64> ledger;
    for (const BackendRecord& entry : mustRun(fx.admin->getFullList("stock_ledger", business)))
        ledger[entry.getString("item_id") + '@' + entry.getString("branch_id")] +=
            entry.getInt("quantity_delta");
    QMap<QString, qint64> held;
    QMap<QString, qint64> overBranches;
    for (const BackendRecord& record : mustRun(fx.admin->getFullList("stock", business))) {
        held[record.getString("item_id") + '@' + record.getString("branch_id")] +=
            record.getInt("quantity_on_hand");
        overBranches[record.getString("item_id")] += record.getInt("quantity_on_hand");
    }
    QStringList problems;
    QStringList places = ledger.keys() + held.keys();
    places.removeDuplicates();
    for (const QString& place : places)
        if (ledger.value(place) != held.value(place))
            problems << QString("%1 holds %2, its ledger says %3")
                            .arg(place)
                            .arg(held.value(place))
                            .arg(ledger.value(place));
    if (totals)
        for (const BackendRecord& item : mustRun(fx.admin->getFullList("items", business)))
            if (item.getInt("stock_qty") != overBranches.value(item.id()))
                problems << QString("%1: stock_qty %2, branches hold %3")
                                .arg(item.getString("name"))
                                .arg(item.getInt("stock_qty"))
                                .arg(overBranches.value(item.id()));
    return problems.join('\n');
}
