#pragma once

#include "../integration/shop_fixture.h"

// A shop with three items stocked 10 each at its branch, and the sale lines of one sale of them:
// 1 rice, 2 beans, 3 oil at 20 each (total 140).
struct StockedShop {
    Shop shop;
    SaleLines lines;
    QStringList itemIds;
};

inline StockedShop stockedShop(ShopFixture& fx) {
    StockedShop goods{fx.newShop(), {}, {}};
    const QList<std::pair<QString, qint64>> lines{{"Rice", 1}, {"Beans", 2}, {"Oil", 3}};
    for (const auto& [name, quantity] : lines) {
        const BackendRecord item = fx.newItem(goods.shop, name, 10);
        fx.setBranchStock(goods.shop, item.id(), 10);
        goods.lines.append(makeSaleLine(item.id(), name, quantity, 20));
        goods.itemIds.append(item.id());
    }
    return goods;
}
