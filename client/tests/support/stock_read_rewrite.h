#pragma once

#include "fault_proxy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Rewrites a page of stock records so that every record holding `held` reads `shown`: what a
// device sees when the stock changed between its read and its write.
inline FaultProxy::Rewrite stockReadAs(qint64 held, qint64 shown) {
    return [held, shown](const QByteArray& body) {
        QJsonObject page = QJsonDocument::fromJson(body).object();
        QJsonArray records = page.value("items").toArray();
        for (qsizetype i = 0; i < records.size(); ++i) {
            QJsonObject record = records.at(i).toObject();
            if (record.value("quantity_on_hand").toInteger() == held)
                record.insert("quantity_on_hand", shown);
            records.replace(i, record);
        }
        page.insert("items", records);
        return QJsonDocument(page).toJson(QJsonDocument::Compact);
    };
}
