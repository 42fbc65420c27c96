#pragma once

#include <QCoro/QCoroTask>

class PocketBaseService;

// Gives business records from before countries and currencies existed the defaults: `country`
// "Kenya" where it is empty, `currency_code` "KES" where it is empty; nothing else is written.
// Never fails: the first error ends the run and is logged, and records already updated stay so.
// It runs again at every start, so what a failed run left undone is done later.
QCoro::Task<void> migrateBusinessDefaults(PocketBaseService& service);
