#pragma once

#include "core/backend/backend_record.h"
#include "models/cart_item.h"

// A cart line as a record for the list models of the cart and checkout screens: the line's item id
// is the record's id, so a line updates in place when its quantity changes.
BackendRecord cartLineRecord(const CartItem& line);
