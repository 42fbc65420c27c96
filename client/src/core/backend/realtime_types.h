#pragma once

#include "core/backend/backend_record.h"

#include <QString>

#include <functional>

// One change the server reported on a subscription.
struct RealtimeEvent {
    QString action;  // "create", "update" or "delete"
    BackendRecord record;
};

using RealtimeCallback = std::function<void(const RealtimeEvent&)>;
using RealtimeSubscriptionId = quint64;
